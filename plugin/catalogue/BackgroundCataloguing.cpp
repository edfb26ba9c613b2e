/*
 * Runs one batch of background cataloguing. It first picks, under one hold of the cache lock, up
 * to the limit of candidate bundles that have no entry at their current time and are not
 * quarantined. It then lets this thread and extra threads draw them from a shared index and
 * enumerate each one, and saves the cache once if any bundle was handled. The batch reports how
 * many bundles it handled and whether the stop test cut it short. Counting uncatalogued bundles
 * applies the same test to every candidate.
 */
#include "catalogue/BackgroundCataloguing.h"
#include "catalogue/BundleEnumeration.h"
#include "catalogue/BundleTime.h"
#include "catalogue/CandidateBundles.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/HelperWorkers.h"
#include "catalogue/Quarantine.h"
#include "core/Cancellation.h"
#include "core/Log.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace tesk::scan
{
namespace
{
    bool isUncatalogued (const LockedEnumerationCache& cache, const juce::String& path)
    {
        return ! cache.hasFreshEntry (path, bundleModificationTime (path)) && ! isQuarantinedBundle (path);
    }

    struct Batch
    {
        juce::StringArray work;
        std::atomic<int> next { 0 }, handled { 0 };
        std::atomic<bool> stopped { false };
        const std::function<bool()>* shouldStop = nullptr;

        void runWorker (int workerIndex)
        {
            for (;;)
            {
                // fetch_add hands each index to exactly one worker: with 5 bundles and 3 threads,
                // indices 0 to 4 are each taken once, then every thread draws an index of 5 or
                // more and returns.
                const auto index = next.fetch_add (1);

                if (index >= work.size())
                    return;

                // The stop test is asked before each bundle, so a stop leaves the rest of the
                // batch unhandled and marks it stopped.
                if (*shouldStop != nullptr && (*shouldStop)())
                {
                    stopped = true;
                    return;
                }

                bool fromCache = false;
                enumerateBundleCached (work[index], fromCache, *shouldStop, workerIndex);
                ++handled;
            }
        }
    };
}

WarmResult warmEnumerationCache (juce::AudioPluginFormat& format, int maxBundles, const std::function<bool()>& shouldStop)
{
    const auto candidates = findCandidateBundles (format, shouldStop);

    // A walk given up is not a catalogue without bundles: whoever asks must not take it as
    // complete.
    if (! candidates.has_value())
        return { 0, true };

    // An empty walk is complete: nothing is handled and the batch is not marked stopped.
    if (candidates->isEmpty())
        return {};

    Batch batch;
    batch.shouldStop = &shouldStop;

    {
        LockedEnumerationCache cache;
        cache.loadEnumerationCacheIfNeeded();

        for (const auto& path : *candidates)
        {
            // Uncatalogued bundles past maxBundles wait for a later batch; the cache lock is
            // released before any bundle is opened.
            if (batch.work.size() >= maxBundles)
                break;

            if (isUncatalogued (cache, path))
                batch.work.add (path);
        }
    }

    // Each thread's index is also the helper index it uses: 2 bundles with 4 helpers give 2
    // threads, and an empty batch still runs this thread once.
    const auto threadCount = batch.work.isEmpty() ? 1 : juce::jlimit (1, batch.work.size(), workerCount());
    std::vector<std::thread> extraThreads;

    // The extra threads work for whoever runs the batch: a closing processor's cancellation
    // ends their waits as it ends this thread's.
    const auto cancellation = tesk::Cancellation::forThisThread();

    for (int index = 1; index < threadCount; ++index)
    {
        // A thread that cannot be had leaves its share to the others.
        try
        {
            extraThreads.emplace_back ([&batch, index, cancellation]
            {
                const tesk::Cancellation::ThreadScope scope (cancellation);
                batch.runWorker (index);
            });
        }
        catch (const std::system_error&)
        {
            // This thread still runs worker 0, so the work left is drawn by the threads that did
            // start.
            break;
        }
    }

    batch.runWorker (0);

    // The threads refer to batch, so they must be joined before it goes out of scope.
    for (auto& thread : extraThreads)
        thread.join();

    const auto handled = batch.handled.load();

    if (handled > 0)
    {
        LockedEnumerationCache cache;
        cache.saveEnumerationCache();
        teskLog ("cache: catalogued " + juce::String (handled) + " new bundle(s) in the background");
    }

    return { handled, batch.stopped.load() };
}

int uncataloguedBundleCount (juce::AudioPluginFormat& format)
{
    const auto candidates = getCandidateBundles (format);

    LockedEnumerationCache cache;
    cache.loadEnumerationCacheIfNeeded();

    int count = 0;

    for (const auto& path : candidates)
        if (isUncatalogued (cache, path))
            ++count;

    return count;
}
}
