/*
 * Gathers the plug-in types that may be rolled from cached scan results. It keeps bundles lying
 * under one of the current scan roots, and among them the types that pass a test.
 * rollablePoolFromCache loads the roots and the cache and passes them to gatherRollablePool, which
 * applies isRollableDescription through gatherTypesInScanRoots.
 */
#include "roll/RollPool.h"

#include "catalogue/Quarantine.h"
#include "catalogue/ScanFolders.h"

namespace tesk::roll
{
bool liesInScanRoots (const juce::String& bundlePath, const juce::Array<juce::File>& roots)
{
    // A relative path never counts as inside a root.
    if (! juce::File::isAbsolutePath (bundlePath))
        return false;

    const juce::File bundle (bundlePath);
    for (auto& root : roots)
        if (bundle == root || bundle.isAChildOf (root))
            return true;

    return false;
}

juce::Array<juce::PluginDescription> gatherTypesInScanRoots (
    const std::map<std::string, tesk::scan::CachedBundle>& cache,
    const juce::StringArray& scanRoots,
    const std::function<bool (const juce::PluginDescription&)>& passes)
{
    juce::Array<juce::File> roots;
    for (auto& root : scanRoots)
        if (juce::File::isAbsolutePath (root))
            roots.add (juce::File (root));

    juce::Array<juce::PluginDescription> types;

    if (roots.isEmpty())
        return types;

    for (auto& [path, bundle] : cache)
    {
        // Cache keys are UTF-8 std::strings, converted here with their explicit length.
        if (! liesInScanRoots (juce::String::fromUTF8 (path.c_str(), (int) path.size()), roots))
            continue;

        for (auto& type : bundle.types)
            if (passes (type))
                types.add (type);
    }

    return types;
}

juce::Array<juce::PluginDescription> gatherRollablePool (
    const std::map<std::string, tesk::scan::CachedBundle>& cache,
    const juce::StringArray& scanRoots,
    const juce::String& pluginFilter,
    const BundleBarTest& isBarredBundle)
{
    return gatherTypesInScanRoots (cache, scanRoots, [&] (const juce::PluginDescription& type)
    {
        return isRollableDescription (type, pluginFilter, isBarredBundle);
    });
}

juce::Array<juce::PluginDescription> rollablePoolFromCache (const juce::String& pluginFilter)
{
    const auto roots = tesk::scan::currentScanRoots();

    tesk::scan::LockedEnumerationCache cache;
    cache.loadEnumerationCacheIfNeeded();
    return gatherRollablePool (cache.enumerationCache(), roots, pluginFilter,
                               tesk::scan::isBlacklistedBundle);
}
}
