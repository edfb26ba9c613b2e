// Roll requests and the roll worker.

#include "engine/TeskProcessor.h"
#include "core/Log.h"
#include "engine/RollPass.h"
#include "engine/ScanTrace.h"
#include "engine/Slot.h"
#include "catalogue/BackgroundCataloguing.h"
#include "catalogue/BundleEnumeration.h"
#include "catalogue/CandidateBundles.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/ScanFolders.h"
#include "roll/Eligibility.h"
#include "roll/History.h"
#include "roll/MakerPresetIndex.h"
#include "roll/StandardPresetIndex.h"
#include "roll/WeightedChoice.h"

#include <optional>
#include <utility>

namespace
{
    const char* const emptyRollMessage = "The roll came up empty - no eligible audio effect was found.";

    struct RollFilters
    {
        juce::String plugin, bundle;
    };

    // A variable set to an empty or blank value counts as empty, so an empty bundle filter
    // switches the default (the plug-in filter) off.
    RollFilters readRollFilters()
    {
        RollFilters filters;
        filters.plugin = juce::SystemStats::getEnvironmentVariable ("TESK_PLUGIN_FILTER", {}).trim();
        filters.bundle = juce::SystemStats::getEnvironmentVariable ("TESK_BUNDLE_FILTER", filters.plugin).trim();
        return filters;
    }

    // Whatever a pass comes to (a choice, nothing eligible, the slot asked for again, the
    // processor closing), the bundles it opened are not opened again at the next start.
    // A pass that reports its outcome saves first, so whoever hears of it finds the cache
    // already on disk.
    struct SaveCacheAfterPass
    {
        SaveCacheAfterPass() = default;
        ~SaveCacheAfterPass()       { saveNow(); }

        void saveNow()
        {
            if (std::exchange (saved, true))
                return;

            const juce::ScopedLock cl (tesk::scan::enumerationCacheLock());
            tesk::scan::saveEnumerationCache();
        }

        bool saved = false;

        JUCE_DECLARE_NON_COPYABLE (SaveCacheAfterPass)
    };

    juce::Random seededRandom (const void* processor)
    {
        return juce::Random ((juce::int64) (juce::pointer_sized_int) processor ^ juce::Time::getHighResolutionTicks());
    }
}

//==============================================================================
int TeskProcessor::takeSlotForRequest (int& slotId, bool rolling)
{
    if (slotId == 0)
    {
        slotId = addSlot();

        if (slotId == 0)
        {
            sendChangeMessage();     // the chain is full: the notice says so
            return 0;
        }

        expandedSlotId.exchange (slotId);
    }

    const juce::ScopedLock sl (slotsLock);
    auto* slot = findSlot (slotId);

    if (slot == nullptr)
        return 0;

    if (rolling)
        slot->phase = SlotPhase::rolling;

    slot->message.clear();
    notice.clear();

    // A prefetch that is cataloguing holds the "Tesk scanner" thread the roll worker needs.
    prefetch.noteLoadRequested();
    return ++slot->generation;
}

void TeskProcessor::requestRandomPlugin (int slotId)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([weak = juce::WeakReference<TeskProcessor> (this), slotId]
        {
            if (auto* p = weak.get())
                p->requestRandomPlugin (slotId);
        });
        return;
    }

    const auto generation = takeSlotForRequest (slotId, true);

    if (generation == 0)
        return;

    rollStartMs.exchange (juce::Time::getMillisecondCounter());

    teskLog ("---- roll requested for slot " + juce::String (slotId) + " (gen " + juce::String (generation) + ") ----");
    sendSynchronousChangeMessage();

    if (const auto pick = takePrefetchedPick())
    {
        teskLog ("roll: using prefetched \"" + pick->name + "\" - no search needed");
        beginPluginLoadAfterMinimumSpin (slotId, *pick, generation);
        return;
    }

    beginRandomScan (slotId, generation);
}

void TeskProcessor::beginRandomScan (int slotId, int generation)
{
    postJob ([weak = juce::WeakReference<TeskProcessor> (this), slotId, generation]
    {
        runRollWorker (weak, slotId, generation);
    });
}

bool TeskProcessor::isLoadCurrent (int slotId, int generation) const
{
    const juce::ScopedLock sl (slotsLock);
    const auto* slot = findSlot (slotId);
    return slot != nullptr && slot->generation == generation;
}

void TeskProcessor::reportLoadError (int slotId, int generation, const juce::String& message)
{
    if (isLoadCurrent (slotId, generation))
        setSlotPhase (slotId, SlotPhase::error, message);
}

//==============================================================================
// "Tesk scanner" thread. The processor is reached only through the weak reference, resolved
// afresh at every check; a processor being destroyed waits for this job in its destructor.
void TeskProcessor::runRollWorker (juce::WeakReference<TeskProcessor> weak, int slotId, int generation)
{
    const auto stillWanted = [weak, slotId, generation]
    {
        auto* p = weak.get();
        return p != nullptr && ! p->isShuttingDown() && p->isLoadCurrent (slotId, generation);
    };

    const std::function<bool()> shouldStop = [&stillWanted] { return ! stillWanted(); };

    const auto post = [weak] (std::function<void (TeskProcessor&)> step)
    {
        juce::MessageManager::callAsync ([weak, step = std::move (step)]
        {
            if (auto* p = weak.get())
                step (*p);
        });
    };

    const auto postError = [&post, slotId, generation] (const juce::String& message)
    {
        post ([slotId, generation, message] (TeskProcessor& p) { p.reportLoadError (slotId, generation, message); });
    };

    const auto postChosen = [&post, slotId, generation] (const juce::PluginDescription& chosen)
    {
        post ([slotId, generation, chosen] (TeskProcessor& p) { p.beginPluginLoadAfterMinimumSpin (slotId, chosen, generation); });
    };

    if (! stillWanted())
        return;

    auto* processor = weak.get();
    auto* format = processor->formatManager.getNumFormats() > 0
                       ? dynamic_cast<juce::VST3PluginFormat*> (processor->formatManager.getFormat (0))
                       : nullptr;

    // Without the format nothing can ever be found: say so rather than leave the slot rolling.
    if (format == nullptr)
    {
        postError (emptyRollMessage);
        return;
    }

    // Built here, off the message thread, so the preset choice finds the index ready.
    tesk::roll::getStandardPresetEntries();

    const auto contents = processor->currentTeskContents (slotId);
    const auto history = tesk::roll::currentRollHistory();
    const auto candidateCount = tesk::scan::getCandidateBundles (*format, shouldStop).size();
    const auto uncatalogued = tesk::scan::uncataloguedBundleCount (*format);

    if (const auto filters = readRollFilters(); filters.bundle.isEmpty())
    {
        auto random = seededRandom (processor);

        if (auto chosen = tesk::roll::selectFromCache (random, filters.plugin, contents, candidateCount, uncatalogued))
        {
            teskLog ("scan: chose \"" + chosen->name + "\" from the cache - no enumeration needed");
            tesk::roll::getProprietaryPresetEntries (*chosen);
            postChosen (*chosen);
            return;
        }
    }

    auto candidates = tesk::scan::getCandidateBundles (*format, shouldStop);

    if (candidates.isEmpty())
    {
        postError ("No VST3 plug-ins found in " + tesk::scan::teskScanPath().toString() + ".");
        return;
    }

    auto random = seededRandom (processor);
    tesk::shuffleBundles (candidates, random);

    const auto filters = readRollFilters();
    const auto traceFile = tesk::scanTraceFile();
    candidates = tesk::narrowToBundleFilter (candidates, filters.bundle);

    const auto planned = tesk::plannedBundleCount (candidates.size(), filters.plugin.isNotEmpty());
    std::optional<juce::PluginDescription> chosen, best;
    auto bestWeight = -1.0;
    SaveCacheAfterPass saveCacheAfterPass;

    for (int i = 0; i < planned; ++i)
    {
        if (! stillWanted())
            return;

        const auto& path = candidates[i];
        const auto position = "[" + juce::String (i + 1) + "/" + juce::String (planned) + "] ";
        teskLog ("scan: enumerating " + position + path);

        bool fromCache = false;
        const auto types = tesk::scan::enumerateBundleCached (path, fromCache, shouldStop, 0);

        teskLog ("scan: enumerated  " + position + juce::String (types.size()) + " type(s)"
                 + (fromCache ? " (cached)" : ""));

        for (auto& type : types)
            tesk::appendTraceLine (traceFile, tesk::traceTypeLine (type));

        juce::Array<juce::PluginDescription> eligible;
        std::vector<double> weights;

        for (auto& type : types)
        {
            if (! tesk::roll::isRollableDescription (type, filters.plugin))
                continue;

            eligible.add (type);
            weights.push_back (tesk::roll::weightFor (tesk::roll::pluginKey (type.fileOrIdentifier, type.name),
                                                      type.manufacturerName.trim().toLowerCase(),
                                                      tesk::roll::familyOf (type.name, type.category),
                                                      history, contents));
        }

        if (eligible.isEmpty())
            continue;

        const auto drawn = tesk::roll::drawWeightedIndex (weights, random.nextDouble());
        const auto weight = weights[drawn];

        if (weight >= tesk::acceptanceThreshold (i, planned))
        {
            chosen = eligible.getReference ((int) drawn);
            break;
        }

        if (! best.has_value() || weight > bestWeight)
        {
            best = eligible.getReference ((int) drawn);
            bestWeight = weight;
        }
    }

    if (! chosen.has_value())
        chosen = best;

    if (! chosen.has_value())
    {
        saveCacheAfterPass.saveNow();
        postError (emptyRollMessage);
        return;
    }

    teskLog ("scan: selected \"" + chosen->name + "\" | " + chosen->manufacturerName + " | "
             + chosen->category + " | " + chosen->fileOrIdentifier);
    tesk::appendTraceLine (traceFile, tesk::traceSelectionLine (*chosen));
    tesk::roll::getProprietaryPresetEntries (*chosen);

    saveCacheAfterPass.saveNow();
    postChosen (*chosen);
}
