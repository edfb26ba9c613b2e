/*
 * Pure decisions for the next-roll prefetch: its batch size, whether its delayed call starts, what
 * follows each warming pass, and whether a taken pick is still loadable.
 */
#include "engine/PrefetchRules.h"
#include "engine/PluginListRules.h"
#include "roll/RollPool.h"

namespace tesk
{
int prefetchBatchSize (int configured, int helperCount) noexcept
{
    // For example, 0 falls back to the helper-based list size, and 100 is held to 64.
    if (configured < 1)
        return listBatchSize (helperCount);

    return juce::jmin (configured, 64);
}

PrefetchStart decidePrefetchStart (bool pickWaiting, bool slotBusy, bool hostPlaying) noexcept
{
    if (pickWaiting || slotBusy)
        return PrefetchStart::none;

    return hostPlaying ? PrefetchStart::putOff : PrefetchStart::start;
}

WarmingVerdict judgeWarmingPass (const scan::WarmResult& pass, int passesBefore, int passMs, bool withHelpers) noexcept
{
    WarmingVerdict verdict;

    if (pass.handled <= 0)
    {
        // A first pass that handled nothing does not report completion, because this prefetch
        // catalogued nothing.
        verdict.catalogueComplete = passesBefore > 0 && ! pass.stopped;
        return verdict;
    }

    // With passesBefore at 3999 this pass is the 4000th counted one, so the verdict stays goOn
    // false and not complete.
    if (passesBefore + 1 >= maxWarmingPasses)
        return verdict;

    verdict.goOn = true;
    verdict.pauseMs = warmingPauseMs (passMs, withHelpers);
    return verdict;
}

int warmingPauseMs (int passMs, bool withHelpers) noexcept
{
    // With helpers, 80 ms gives 10, 7 ms gives 0 and 8000 ms is held to 500. Without helpers, 100
    // ms gives 250 and 9000 ms gives 4000.
    if (withHelpers)
        return passMs > 7 ? juce::jmin (passMs / 8, 500) : 0;

    return juce::jlimit (250, 4000, passMs);
}

bool isPrefetchedPickUsable (const juce::PluginDescription& pick, bool bundleExists,
                             const juce::StringArray& scanRoots, const roll::BundleBarTest& isBarredBundle)
{
    if (! bundleExists)
        return false;

    // Relative roots are skipped and never match.
    juce::Array<juce::File> roots;

    for (const auto& root : scanRoots)
        if (juce::File::isAbsolutePath (root))
            roots.add (juce::File (root));

    if (! roll::liesInScanRoots (pick.fileOrIdentifier, roots))
        return false;

    // An empty bar test bars nothing.
    return isBarredBundle == nullptr || ! isBarredBundle (pick.fileOrIdentifier);
}
}
