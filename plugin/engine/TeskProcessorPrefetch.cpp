// Prefetch of the next roll: the delayed start after an installation, the job that chooses the
// next roll's plug-in and warms the catalogue, and the pick's way out to a roll.

#include "engine/TeskProcessor.h"
#include "roll/MakerPresetIndex.h"
#include "core/Log.h"
#include "engine/PrefetchRules.h"
#include "catalogue/BackgroundCataloguing.h"
#include "catalogue/CandidateBundles.h"
#include "catalogue/HelperWorkers.h"
#include "catalogue/Quarantine.h"
#include "catalogue/ScanFolders.h"
#include "roll/WeightedChoice.h"

void TeskProcessor::schedulePrefetchAfterSettle()
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto prefetchSettings = tesk::readPrefetchSettings (tesk::processEnvironment);

    if (! prefetchSettings.enabled)
        return;

    // Any structural change before the delay is over moves the counter on and cancels this.
    const auto token = activityGeneration.load();

    juce::Timer::callAfterDelay (prefetchSettings.delayMs, [weak = juce::WeakReference<TeskProcessor> (this), token]
    {
        if (auto* p = weak.get(); p != nullptr && ! p->isShuttingDown() && p->activityGeneration.load() == token)
            p->runPrefetch();
    });
}

void TeskProcessor::runPrefetch()
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto decision = tesk::decidePrefetchStart (prefetch.hasPick(), isTeskBusy(), hostPlaying.load());

    if (decision == tesk::PrefetchStart::none)
        return;

    if (decision == tesk::PrefetchStart::putOff)
    {
        schedulePrefetchAfterSettle();
        return;
    }

    postJob ([weak = juce::WeakReference<TeskProcessor> (this), token = activityGeneration.load(),
              requests = prefetch.loadRequestCount()]
    {
        runPrefetchJob (weak, token, requests);
    });
}

bool TeskProcessor::isPrefetchStale (int token, int requests) const noexcept
{
    return isShuttingDown() || activityGeneration.load() != token || prefetch.loadRequestCount() != requests;
}

//==============================================================================
// Job thread.
void TeskProcessor::runPrefetchJob (juce::WeakReference<TeskProcessor> weak, int token, int requests)
{
    auto* processor = weak.get();

    if (processor == nullptr || processor->isPrefetchStale (token, requests))
        return;

    auto* format = processor->vst3Format();

    if (format == nullptr)
        return;

    const std::function<bool()> shouldStop = [weak, token, requests]
    {
        auto* p = weak.get();
        return p == nullptr || p->isPrefetchStale (token, requests) || p->hostPlaying.load();
    };

    const auto helpers = tesk::scan::workerCount();
    const auto batch = tesk::prefetchBatchSize (tesk::readPrefetchSettings (tesk::processEnvironment).batch, helpers);

    tesk::scan::warmEnumerationCache (*format, batch, shouldStop);

    if (shouldStop())
        return;

    processor->choosePrefetchedPick (*format, token);

    // Warming passes: the rest of the catalogue, paced, until it is complete or the prefetch is
    // no longer wanted. A roll or pick request ends them at the next bundle.
    for (int passes = 0;;)
    {
        if (shouldStop())
            return;

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto pass = tesk::scan::warmEnumerationCache (*format, batch, shouldStop);
        const auto passMs = (int) (juce::Time::getMillisecondCounterHiRes() - started);

        const auto verdict = tesk::judgeWarmingPass (pass, passes, passMs, helpers > 0);

        if (verdict.catalogueComplete)
            teskLog ("cache: catalogue complete - every bundle is known");

        if (! verdict.goOn)
            return;

        ++passes;
        tesk::pauseUnlessStopped (verdict.pauseMs, shouldStop);
    }
}

void TeskProcessor::choosePrefetchedPick (juce::AudioPluginFormat& format, int token)
{
    // Read before the choice: folders that change while it is made drop what it comes to.
    const auto epoch = prefetch.pickEpoch();

    auto random = seededRandom();
    const auto contents = currentTeskContents (0);
    const auto candidateCount = tesk::scan::getCandidateBundles (format).size();

    // The roll's plug-in and bundle filters do not apply: the pick serves whatever rolls next.
    const auto chosen = tesk::roll::selectFromCache (random, {}, contents, candidateCount,
                                                     tesk::scan::uncataloguedBundleCount (format));

    if (! chosen.has_value())
        return;     // the choice said why

    // Built now so the next roll finds the plug-in's makers' presets ready.
    tesk::roll::getProprietaryPresetEntries (*chosen);

    if (isShuttingDown() || activityGeneration.load() != token)
        return;

    if (prefetch.store (*chosen, epoch))
        teskLog ("prefetch: next roll is ready - \"" + chosen->name + "\"");
}

//==============================================================================
std::optional<juce::PluginDescription> TeskProcessor::takePrefetchedPick()
{
    TESK_ASSERT_MESSAGE_THREAD;

    auto pick = prefetch.take();

    if (! pick.has_value())
        return {};

    const auto& path = pick->fileOrIdentifier;
    const auto exists = juce::File::isAbsolutePath (path) && juce::File (path).exists();

    if (tesk::isPrefetchedPickUsable (*pick, exists, tesk::scan::currentScanRoots(), tesk::scan::isBlacklistedBundle))
        return pick;

    teskLog ("roll: prefetched \"" + pick->name + "\" not used - its bundle is gone, outside the scan folders or barred");
    return {};
}

void TeskProcessor::dropPrefetchedPick (const juce::String& reason)
{
    TESK_ASSERT_MESSAGE_THREAD;

    if (const auto dropped = prefetch.drop())
        teskLog ("prefetch: \"" + dropped->name + "\" dropped - " + reason);
}
