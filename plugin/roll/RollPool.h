#pragma once

#include "catalogue/EnumerationCache.h"
#include "roll/Eligibility.h"

namespace tesk::roll
{
/** Whether a bundle path equals one of the scan roots or lies inside one. Only absolute paths
    take part: a relative cache key or root would otherwise be read against the working folder.
    Pure; any thread. */
bool liesInScanRoots (const juce::String& bundlePath, const juce::Array<juce::File>& roots);

/** Every type of the cached bundles inside the scan roots that passes the test, bundles in the
    cache's key order and types in stored order, not de-duplicated. Relative roots are left
    out, and with no roots nothing passes. Pure over its inputs; any thread (the caller holds
    the enumeration-cache lock while the cache is shared). */
juce::Array<juce::PluginDescription> gatherTypesInScanRoots (
    const std::map<std::string, tesk::scan::CachedBundle>& cache,
    const juce::StringArray& scanRoots,
    const std::function<bool (const juce::PluginDescription&)>& passes);

/** Every rollable plug-in type of the cached bundles inside the scan roots: the pool of a roll
    and the count that sizes the roll history. */
juce::Array<juce::PluginDescription> gatherRollablePool (
    const std::map<std::string, tesk::scan::CachedBundle>& cache,
    const juce::StringArray& scanRoots,
    const juce::String& pluginFilter,
    const BundleBarTest& isBarredBundle);

/** The pool of the process-wide enumeration cache: takes the scan roots first, then holds
    the enumeration-cache lock (loading the cache if needed) only while the pool is copied out.
    The roll worker's job thread or the message thread; takes no other lock of the roll. */
juce::Array<juce::PluginDescription> rollablePoolFromCache (const juce::String& pluginFilter);
}
