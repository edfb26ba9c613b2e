// The published plug-in list and the background batches that fill the cache behind it.

#include "engine/TeskProcessor.h"
#include "core/Log.h"
#include "engine/PluginListRules.h"
#include "catalogue/BackgroundCataloguing.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/HelperWorkers.h"
#include "catalogue/Quarantine.h"
#include "catalogue/ScanFolders.h"

void TeskProcessor::requestPluginList()
{
    TESK_ASSERT_MESSAGE_THREAD;

    listWanted = true;
    listAskedAgain = true;
    publishPluginList();

    if (! listCataloguing.exchange (true))
        queueListCatalogueBatch();
}

void TeskProcessor::publishPluginList()
{
    const auto roots = tesk::scan::currentScanRoots();
    juce::Array<juce::PluginDescription> fresh;
    juce::int64 view = 0;

    {
        tesk::scan::LockedEnumerationCache cache;
        cache.loadEnumerationCacheIfNeeded();
        fresh = tesk::gatherPickableTypes (cache.enumerationCache(), roots, tesk::scan::isBlacklistedBundle);
        view = ++listViewsTaken;
    }

    // Sorted outside the cache lock: the list lock is never taken inside it.
    tesk::sortPluginList (fresh);

    const juce::ScopedLock sl (pluginListLock);

    // The message thread and the job thread both publish, and the later reader of the cache
    // can reach this lock first: the earlier view would put back what has changed since.
    if (view < listViewPublished)
        return;

    listViewPublished = view;

    if (tesk::hasSameEntries (fresh, pluginList))
        return;

    pluginList.swapWith (fresh);
    ++listVersion;
}

void TeskProcessor::queueListCatalogueBatch()
{
    postJob ([weak = juce::WeakReference<TeskProcessor> (this)]
    {
        // The job queue drains before the processor's members go, so a processor found here stays
        // alive for the whole job.
        if (auto* processor = weak.get(); processor != nullptr && ! processor->isShuttingDown())
            processor->runListCatalogueBatch();
    });
}

void TeskProcessor::runListCatalogueBatch()
{
    auto* format = vst3Format();

    if (! listWanted || format == nullptr)
    {
        listCataloguing = false;
        return;
    }

    // This batch walks the folders after every request made so far.
    listAskedAgain = false;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto helpers = tesk::scan::workerCount();

    const auto batch = tesk::scan::warmEnumerationCache (*format, tesk::listBatchSize (helpers),
        [weak = juce::WeakReference<TeskProcessor> (this)]
        {
            auto* processor = weak.get();
            return processor == nullptr || processor->isShuttingDown();
        });

    // Without helpers the bundles were opened on the message thread: leave it room for the UI.
    if (batch.handled > 0 && helpers == 0)
        pauseBetweenListBatches (tesk::listBatchPauseMs ((int) (juce::Time::getMillisecondCounterHiRes() - started)));

    if (isShuttingDown())
        return;

    publishPluginList();
    listRemaining = tesk::scan::uncataloguedBundleCount (*format);

    if (tesk::listChainContinues (batch))
    {
        queueListCatalogueBatch();
        return;
    }

    listCataloguing = false;

    int count = 0;

    {
        const juce::ScopedLock sl (pluginListLock);
        count = pluginList.size();
    }

    teskLog ("list: catalogue complete - " + juce::String (count) + " plug-in(s)");

    // A request that came after this last batch began found the chain still running and
    // started nothing, yet the batch may have walked the folders before the request changed
    // them: go once more.
    if (listAskedAgain.exchange (false) && ! listCataloguing.exchange (true))
        queueListCatalogueBatch();
}

void TeskProcessor::pauseBetweenListBatches (int milliseconds) const
{
    tesk::pauseUnlessStopped (milliseconds, [this] { return isShuttingDown(); });
}

TeskProcessor::PluginListInfo TeskProcessor::getPluginListInfo() const
{
    PluginListInfo info;
    info.listVersion = listVersion.load();
    info.listRemaining = listRemaining.load();
    info.listCataloguing = listCataloguing.load();

    const juce::ScopedLock sl (pluginListLock);
    info.count = pluginList.size();
    return info;
}

juce::Array<juce::PluginDescription> TeskProcessor::getPluginList() const
{
    const juce::ScopedLock sl (pluginListLock);
    return pluginList;
}
