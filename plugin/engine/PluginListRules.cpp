/*
 * Decides which cached plug-in types the pick list offers, how they are ordered and compared, and
 * how the batches that fill the cache are paced. isPickableDescription tests one type of one
 * bundle; gatherPickableTypes applies the same offered-effect test across the whole cache.
 * sortPluginList then orders the gathered list, and hasSameEntries compares two lists position by
 * position.
 */
#include "engine/PluginListRules.h"
#include "roll/RollPool.h"

#include <algorithm>

namespace tesk
{
bool isPickableDescription (const juce::PluginDescription& type,
                            const juce::String& bundlePath,
                            const juce::Array<juce::File>& roots,
                            const roll::BundleBarTest& isBarredBundle)
{
    return roll::liesInScanRoots (bundlePath, roots) && roll::isOfferedEffect (type, isBarredBundle);
}

juce::Array<juce::PluginDescription> gatherPickableTypes (const std::map<std::string, scan::CachedBundle>& cache,
                                                          const juce::StringArray& scanRoots,
                                                          const roll::BundleBarTest& isBarredBundle)
{
    return roll::gatherTypesInScanRoots (cache, scanRoots, [&] (const juce::PluginDescription& type)
    {
        return roll::isOfferedEffect (type, isBarredBundle);
    });
}

void sortPluginList (juce::Array<juce::PluginDescription>& list)
{
    // The sort is stable, so entries that tie on maker and name (ignoring case) keep their
    // gathered order. Two gathers of the same cache therefore sort identically, and hasSameEntries
    // does not see a change that is not there.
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
    // Checking the sizes first keeps the index loop inside both lists.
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
    // For example, three helpers give 6 bundles per batch; zero or a negative count gives 1.
    return helperCount > 0 ? 2 * helperCount : 1;
}

int listBatchPauseMs (int batchDurationMs) noexcept
{
    // For example, an 80 ms batch gives 50 ms and 600 ms gives 300 ms; 5000 ms would give 2500 ms
    // and is held to 2000. At exactly 100 ms both branches give 50, so there is no jump.
    return batchDurationMs < 100 ? 50 : juce::jmin (2000, batchDurationMs / 2);
}

bool listChainContinues (const scan::WarmResult& batch) noexcept
{
    // A stopped batch keeps the chain going even when it handled nothing.
    return batch.handled > 0 || batch.stopped;
}
}
