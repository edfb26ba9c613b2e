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
    const char* const noFoldersMessage = "no folders to search - turn the standard folders on or add a folder";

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

            tesk::scan::LockedEnumerationCache cache;
            cache.saveEnumerationCache();
        }

        bool saved = false;

        JUCE_DECLARE_NON_COPYABLE (SaveCacheAfterPass)
    };

    /** What an enumeration pass came to: the chosen type, or none; a pass that stopped because
        the slot is no longer wanted reports nothing at all. */
    struct PassOutcome
    {
        std::optional<juce::PluginDescription> chosen;
        bool stopped = false;
    };

    /** One weighted draw among a bundle's rollable types, with the drawn type's weight. */
    struct Draw
    {
        juce::PluginDescription type;
        double weight = 0.0;
    };

    std::optional<Draw> drawFromBundle (const juce::Array<juce::PluginDescription>& types, const juce::String& pluginFilter,
                                        const tesk::roll::History& history, const tesk::roll::TeskContents& contents,
                                        juce::Random& random)
    {
        juce::Array<juce::PluginDescription> eligible;
        std::vector<double> weights;

        for (auto& type : types)
        {
            if (! tesk::roll::isRollableDescription (type, pluginFilter))
                continue;

            eligible.add (type);
            weights.push_back (tesk::roll::weightOfType (type, history, contents));
        }

        if (eligible.isEmpty())
            return {};

        const auto drawn = tesk::roll::drawWeightedIndex (weights, random.nextDouble());
        return Draw { eligible.getReference ((int) drawn), weights[drawn] };
    }

    /** Opens the planned bundles in order, drawing from each: the first draw that reaches the
        bundle's acceptance threshold is chosen, else the heaviest draw of the pass. */
    PassOutcome runEnumerationPass (const juce::StringArray& candidates, const RollFilters& filters,
                                    const tesk::roll::History& history, const tesk::roll::TeskContents& contents,
                                    juce::Random& random, const std::function<bool()>& shouldStop)
    {
        const auto traceFile = tesk::scanTraceFile();
        const auto planned = tesk::plannedBundleCount (candidates.size(), filters.plugin.isNotEmpty());
        std::optional<Draw> best;

        for (int i = 0; i < planned; ++i)
        {
            if (shouldStop())
                return { {}, true };

            const auto& path = candidates[i];
            const auto position = "[" + juce::String (i + 1) + "/" + juce::String (planned) + "] ";
            teskLog ("scan: enumerating " + position + path);

            bool fromCache = false;
            const auto types = tesk::scan::enumerateBundleCached (path, fromCache, shouldStop, 0);

            teskLog ("scan: enumerated  " + position + juce::String (types.size()) + " type(s)"
                     + (fromCache ? " (cached)" : ""));

            for (auto& type : types)
                tesk::appendTraceLine (traceFile, tesk::traceTypeLine (type));

            const auto draw = drawFromBundle (types, filters.plugin, history, contents, random);

            if (! draw.has_value())
                continue;

            if (draw->weight >= tesk::acceptanceThreshold (i, planned))
                return { draw->type, false };

            if (! best.has_value() || draw->weight > best->weight)
                best = draw;
        }

        if (best.has_value())
            return { best->type, false };

        return {};
    }
}

//==============================================================================
/** The roll worker's ways back to its processor: the weak reference is resolved afresh at
    every check, and what the worker found is posted to the message thread. */
class TeskProcessor::RollJob
{
public:
    RollJob (juce::WeakReference<TeskProcessor> p, int slot, int gen) : weak (std::move (p)), slotId (slot), generation (gen) {}

    /** Whether the processor is still there, not closing, and its slot still wants this roll. */
    bool stillWanted() const
    {
        auto* p = weak.get();
        return p != nullptr && ! p->isShuttingDown() && p->isLoadCurrent (slotId, generation);
    }

    void postError (const juce::String& message) const
    {
        postToMessageThread (weak, [slot = slotId, gen = generation, message] (TeskProcessor& p)
        {
            p.reportLoadError (slot, gen, message);
        });
    }

    void postNoFolders() const
    {
        postToMessageThread (weak, [slot = slotId, gen = generation] (TeskProcessor& p)
        {
            p.reportNoFoldersToSearch (slot, gen);
        });
    }

    void postChosen (const juce::PluginDescription& chosen) const
    {
        postToMessageThread (weak, [slot = slotId, gen = generation, chosen] (TeskProcessor& p)
        {
            p.beginPluginLoadAfterMinimumSpin (slot, chosen, gen);
        });
    }

private:
    const juce::WeakReference<TeskProcessor> weak;
    const int slotId, generation;
};

//==============================================================================
int TeskProcessor::takeSlotForRequest (int& slotId, bool rolling)
{
    TESK_ASSERT_MESSAGE_THREAD;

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

    // A prefetch that is cataloguing holds the job thread the roll worker needs.
    prefetch.noteLoadRequested();
    return ++slot->generation;
}

void TeskProcessor::requestRandomPlugin (int slotId)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return postToMessageThread (this, [slotId] (TeskProcessor& p) { p.requestRandomPlugin (slotId); });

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
    TESK_ASSERT_MESSAGE_THREAD;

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
    TESK_ASSERT_MESSAGE_THREAD;

    if (isLoadCurrent (slotId, generation))
        setSlotPhase (slotId, SlotPhase::error, message);
}

void TeskProcessor::reportNoFoldersToSearch (int slotId, int generation)
{
    TESK_ASSERT_MESSAGE_THREAD;

    bool holdsPlugin = false;

    {
        const juce::ScopedLock sl (slotsLock);
        const auto* slot = findSlot (slotId);

        if (slot == nullptr || slot->generation != generation)
            return;

        holdsPlugin = slot->plugin != nullptr;
    }

    // The slot's plug-in still plays: red would say it failed, and would hide its editor.
    if (! holdsPlugin)
    {
        setSlotPhase (slotId, SlotPhase::error, noFoldersMessage);
        return;
    }

    teskLog ("roll: slot " + juce::String (slotId) + " keeps its plug-in - " + noFoldersMessage);
    setSlotPhase (slotId, SlotPhase::ready, noFoldersMessage);
}

//==============================================================================
void TeskProcessor::postToMessageThread (juce::WeakReference<TeskProcessor> processor,
                                         std::function<void (TeskProcessor&)> step)
{
    juce::MessageManager::callAsync ([processor, step = std::move (step)]
    {
        if (auto* p = processor.get())
            step (*p);
    });
}

juce::VST3PluginFormat* TeskProcessor::vst3Format() const
{
    return formatManager.getNumFormats() > 0 ? dynamic_cast<juce::VST3PluginFormat*> (formatManager.getFormat (0))
                                             : nullptr;
}

juce::Random TeskProcessor::seededRandom() const
{
    return juce::Random ((juce::int64) (juce::pointer_sized_int) this ^ juce::Time::getHighResolutionTicks());
}

// Job thread. The processor is reached only through the weak reference, resolved afresh at
// every check; a processor being destroyed waits for this job in its destructor.
void TeskProcessor::runRollWorker (juce::WeakReference<TeskProcessor> weak, int slotId, int generation)
{
    const RollJob job { weak, slotId, generation };
    const std::function<bool()> shouldStop = [&job] { return ! job.stillWanted(); };

    if (! job.stillWanted())
        return;

    auto* processor = weak.get();
    auto* format = processor->vst3Format();

    // Without the format nothing can ever be found: say so rather than leave the slot rolling.
    if (format == nullptr)
    {
        job.postError (emptyRollMessage);
        return;
    }

    // Nowhere to look: no search, and no list of no folders in the message.
    if (tesk::scan::teskScanPath().getNumPaths() == 0)
    {
        job.postNoFolders();
        return;
    }

    // Built here, off the message thread, so the preset choice finds the index ready.
    tesk::roll::getStandardPresetEntries();

    const auto contents = processor->currentTeskContents (slotId);
    const auto history = tesk::roll::currentRollHistory();
    const auto filters = readRollFilters();
    auto random = processor->seededRandom();
    const auto found = tesk::scan::findCandidateBundles (*format, shouldStop);

    // The walk was given up: the slot no longer wants this roll, or the processor is closing.
    if (! found.has_value())
        return;

    auto candidates = *found;

    if (filters.bundle.isEmpty())
    {
        if (auto chosen = tesk::roll::selectFromCache (random, filters.plugin, contents, candidates.size(),
                                                       tesk::scan::uncataloguedBundleCount (*format)))
        {
            teskLog ("scan: chose \"" + chosen->name + "\" from the cache - no enumeration needed");
            tesk::roll::getProprietaryPresetEntries (*chosen);
            job.postChosen (*chosen);
            return;
        }
    }

    if (candidates.isEmpty())
    {
        job.postError ("No VST3 plug-ins found in " + tesk::scan::teskScanPath().toString() + ".");
        return;
    }

    tesk::shuffleBundles (candidates, random);
    candidates = tesk::narrowToBundleFilter (candidates, filters.bundle);

    SaveCacheAfterPass saveCacheAfterPass;
    const auto pass = runEnumerationPass (candidates, filters, history, contents, random, shouldStop);

    if (pass.stopped)
        return;

    if (! pass.chosen.has_value())
    {
        saveCacheAfterPass.saveNow();
        job.postError (emptyRollMessage);
        return;
    }

    const auto& chosen = *pass.chosen;
    teskLog ("scan: selected \"" + chosen.name + "\" | " + chosen.manufacturerName + " | "
             + chosen.category + " | " + chosen.fileOrIdentifier);
    tesk::appendTraceLine (tesk::scanTraceFile(), tesk::traceSelectionLine (chosen));
    tesk::roll::getProprietaryPresetEntries (chosen);

    saveCacheAfterPass.saveNow();
    job.postChosen (chosen);
}
