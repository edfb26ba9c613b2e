#include "engine/PluginListRules.h"
#include "catalogue/SelfBundle.h"
#include "roll/RollPool.h"

#include <algorithm>

namespace tesk
{
bool isPickableDescription (const juce::PluginDescription& type,
                            const juce::String& bundlePath,
                            const juce::Array<juce::File>& roots,
                            const roll::BundleBarTest& isBarredBundle)
{
    if (! roll::liesInScanRoots (bundlePath, roots))
        return false;

    if (isSelfBundle (type.fileOrIdentifier))
        return false;

    if (type.name.equalsIgnoreCase ("Tesk") || type.name.equalsIgnoreCase ("Quillow"))
        return false;

    if (isBarredBundle != nullptr && isBarredBundle (type.fileOrIdentifier))
        return false;

    return ! roll::looksLikeInstrumentDescription (type);
}

juce::Array<juce::PluginDescription> gatherPickableTypes (const std::map<std::string, scan::CachedBundle>& cache,
                                                          const juce::StringArray& scanRoots,
                                                          const roll::BundleBarTest& isBarredBundle)
{
    juce::Array<juce::File> roots;

    for (const auto& root : scanRoots)
        if (juce::File::isAbsolutePath (root))
            roots.add (juce::File (root));

    juce::Array<juce::PluginDescription> types;

    if (roots.isEmpty())
        return types;

    for (const auto& [key, bundle] : cache)
    {
        const auto bundlePath = juce::String::fromUTF8 (key.c_str(), (int) key.size());

        for (const auto& type : bundle.types)
            if (isPickableDescription (type, bundlePath, roots, isBarredBundle))
                types.add (type);
    }

    return types;
}

void sortPluginList (juce::Array<juce::PluginDescription>& list)
{
    std::stable_sort (list.begin(), list.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b)
    {
        const auto byMaker = a.manufacturerName.compareIgnoreCase (b.manufacturerName);

        if (byMaker != 0)
            return byMaker < 0;

        return a.name.compareIgnoreCase (b.name) < 0;
    });
}

bool hasSameEntries (const juce::Array<juce::PluginDescription>& a,
                     const juce::Array<juce::PluginDescription>& b)
{
    if (a.size() != b.size())
        return false;

    for (int i = 0; i < a.size(); ++i)
        if (! a.getReference (i).isDuplicateOf (b.getReference (i)))
            return false;

    return true;
}

//==============================================================================
int listBatchSize (int helperCount) noexcept
{
    return helperCount > 0 ? 2 * helperCount : 1;
}

int listBatchPauseMs (int batchDurationMs) noexcept
{
    return batchDurationMs < 100 ? 50 : juce::jmin (2000, batchDurationMs / 2);
}

bool listChainContinues (const scan::WarmResult& batch) noexcept
{
    return batch.handled > 0 || batch.stopped;
}
}
