// Saved state and its restore. The document itself is tesk::ChainState's; the processor
// gathers the chain into it, queues what a document holds, and rebuilds the chain on the
// message thread, loading one saved plug-in at a time through the normal load pipeline.

#include "engine/TeskProcessor.h"
#include "catalogue/BundleEnumeration.h"
#include "catalogue/BundleRecord.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/Quarantine.h"
#include "core/Log.h"
#include "engine/Slot.h"

namespace
{
    // Why a saved plug-in must not be loaded at all (empty when it may be): a bundle that
    // crashed the scanner twice would otherwise take the host down at every start.
    juce::String refusalFor (const juce::PluginDescription& description)
    {
        const auto& bundle = description.fileOrIdentifier;

        if (tesk::scan::isQuarantinedBundle (bundle))
            return "Not loaded - its bundle is quarantined after it crashed twice while being opened.";

        if (tesk::scan::isBlacklistedBundle (bundle))
            return "Not loaded - its bundle is on the blacklist.";

        return {};
    }

    tesk::SavedSlot savedSettingsOf (const TeskProcessor::Slot& slot)
    {
        tesk::SavedSlot saved;
        saved.presetName = slot.presetName;
        saved.trim = slot.trim;
        saved.bypassed = slot.bypassed;
        saved.xlo = slot.xlo;
        saved.xhi = slot.xhi;
        saved.bands = slot.bands;
        saved.slope = slot.slope;
        return saved;
    }

    // A slot of the rebuilt chain, loading, that keeps what it was saved with until a plug-in
    // is installed in it.
    std::unique_ptr<TeskProcessor::Slot> restoredSlot (int id, const TeskProcessor::RestoredSlot& r)
    {
        auto slot = std::make_unique<TeskProcessor::Slot>();
        slot->id = id;
        slot->phase = TeskProcessor::SlotPhase::loading;
        slot->description = r.description;
        slot->presetName = r.presetName;
        slot->bypassed = r.bypassed;
        slot->trim = r.trim;
        slot->xlo = r.xlo;
        slot->xhi = r.xhi;
        slot->bands = r.bands;
        slot->slope = r.slope;
        slot->savedPluginXml = r.pluginXml;
        slot->savedState = r.state;
        return slot;
    }
}

//==============================================================================
void TeskProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    copyXmlToBinary (*createStateXml(), destData);
}

// Any thread, usually a host's own. The chain is gathered under the slot lock and the plug-ins
// are asked for their states without it: a hosted plug-in may wait for the message thread while
// it saves, and the message thread may be waiting for the lock. A plug-in retired meanwhile is
// kept alive until the save is over.
std::unique_ptr<juce::XmlElement> TeskProcessor::createStateXml()
{
    tesk::ChainState chain;
    chain.matchOn = matchEnabled.load();

    struct Playing
    {
        size_t index;                           // in chain.slots
        juce::AudioPluginInstance* plugin;
    };

    std::vector<Playing> playing;

    {
        const juce::ScopedLock sl (slotsLock);
        const auto expanded = expandedSlotId.load();

        for (auto& slot : slots)
        {
            auto saved = savedSettingsOf (*slot);

            if (slot->plugin != nullptr)
            {
                saved.description = slot->description;
                playing.push_back ({ chain.slots.size(), slot->plugin.get() });
            }
            else if (slot->savedPluginXml != nullptr)
            {
                saved.pluginXml = slot->savedPluginXml;
                saved.state = slot->savedState;
            }
            else
            {
                continue;
            }

            if (slot->id == expanded)
                chain.expandedIndex = (int) chain.slots.size();

            chain.slots.push_back (std::move (saved));
        }

        chain.slots.insert (chain.slots.end(), slotsBeyondLimit.begin(), slotsBeyondLimit.end());

        retirementHold.beginOutsideCalls();
    }

    const juce::ScopeGuard ended { [this] { endOutsideCalls(); } };

    for (auto& [index, plugin] : playing)
    {
        auto& saved = chain.slots[index];

        // While the slot is rolled or picked again its description already names the plug-in
        // being loaded; the one playing is saved with its instance's own.
        const auto description = plugin->getPluginDescription();

        if (! description.isDuplicateOf (saved.description))
            saved.description = description;

        try { plugin->getStateInformation (saved.state); }
        catch (...) {}
    }

    return tesk::writeChainState (chain);
}

//==============================================================================
void TeskProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto reason = tesk::UnreadableReason::none;

    if (auto document = tesk::unwrapStateBlock (data, sizeInBytes, &reason))
        queueRestore (*document);
    else if (reason != tesk::UnreadableReason::none)
        teskLog ("state: ignored a saved state that " + tesk::describe (reason));
}

bool TeskProcessor::queueRestore (const juce::XmlElement& document)
{
    auto reading = tesk::readChainState (document);

    if (! reading.chain.has_value())
        return false;

    for (auto& line : reading.problems)
        teskLog (line);

    auto& chain = *reading.chain;

    if (chain.matchOn.has_value())
    {
        matchEnabled = *chain.matchOn;
        levelMatch.requestArm (true, true);
    }

    const auto count = (int) chain.slots.size();

    {
        const juce::ScopedLock rl (restoreLock);
        pendingRestored = std::move (chain.slots);
        pendingExpandedIndex = chain.expandedIndex;
        applyPendingRequested = true;
    }

    teskLog ("state: " + juce::String (count) + " slot(s) to restore");
    triggerAsyncUpdate();
    return true;
}

//==============================================================================
void TeskProcessor::applyPendingState()
{
    TESK_ASSERT_MESSAGE_THREAD;

    std::vector<RestoredSlot> restored;
    int expandedIndex = -1;

    {
        const juce::ScopedLock rl (restoreLock);
        restored.swap (pendingRestored);
        expandedIndex = pendingExpandedIndex;
        restoreQueue.clear();
        restoreInFlightSlotId = 0;
    }

    clearChainForRestore();
    auto queue = layOutRestoredSlots (std::move (restored), expandedIndex);

    {
        const juce::ScopedLock rl (restoreLock);
        restoreQueue = std::move (queue);
    }

    noteStructureChanged (true);
    startNextRestore();
}

void TeskProcessor::clearChainForRestore()
{
    std::vector<std::pair<int, std::unique_ptr<juce::AudioPluginInstance>>> taken;

    {
        const juce::ScopedLock sl (slotsLock);

        for (auto& slot : slots)
        {
            ++slot->generation;     // no step still pending for the old chain applies

            if (auto plugin = detachPlugin (*slot))
                taken.emplace_back (slot->id, std::move (plugin));
        }

        slots.clear();
        notice.clear();
    }

    for (auto& [id, plugin] : taken)
        retirePlugin (id, std::move (plugin));
}

std::deque<TeskProcessor::PendingRestore> TeskProcessor::layOutRestoredSlots (std::vector<RestoredSlot> restored,
                                                                              int expandedIndex)
{
    std::deque<PendingRestore> queue;
    int beyondLimit = 0;

    {
        const juce::ScopedLock sl (slotsLock);
        int expandedId = 0;
        soloSlotId = 0;     // a solo is not saved, and the slot it named is gone
        soloBand = 0;
        slotsBeyondLimit.clear();

        for (auto& r : restored)
        {
            // Kept as read, so a project saved where the limit is higher loses nothing here.
            if ((int) slots.size() >= maxSlots)
            {
                slotsBeyondLimit.push_back (std::move (r));
                ++beyondLimit;
                continue;
            }

            // Held to what the arrival match may set: a trim beyond it would be more than the
            // chain match can take back.
            r.trim = levelMatch.limitGain (r.trim);

            auto slot = restoredSlot (nextSlotId++, r);
            resizeSlotBanding (*slot);

            if (expandedIndex == (int) slots.size())
                expandedId = slot->id;

            queue.push_back ({ slot->id, slot->generation, r.description, std::move (r.state) });
            slots.push_back (std::move (slot));
        }

        expandedSlotId = expandedId;
    }

    if (beyondLimit > 0)
        teskLog ("state: " + juce::String (beyondLimit) + " saved slot(s) beyond the limit of " + juce::String (maxSlots)
                 + " slots are not loaded - they are kept and saved again as they were");

    return queue;
}

void TeskProcessor::startNextRestore()
{
    TESK_ASSERT_MESSAGE_THREAD;

    for (;;)
    {
        PendingRestore next;

        {
            const juce::ScopedLock rl (restoreLock);

            if (restoreInFlightSlotId != 0 || restoreQueue.empty())
                return;

            next = std::move (restoreQueue.front());
            restoreQueue.pop_front();
            restoreInFlightSlotId = next.slotId;
        }

        // A slot that was removed, rolled or picked since the state was applied is the user's
        // now: its saved plug-in is not loaded.
        if (isLoadCurrent (next.slotId, next.generation))
        {
            const auto refusal = refusalFor (next.description);

            if (refusal.isEmpty())
            {
                loadRestoredPlugin (std::move (next));
                return;
            }

            setSlotPhase (next.slotId, SlotPhase::error, refusal);
        }

        const juce::ScopedLock rl (restoreLock);

        if (restoreInFlightSlotId == next.slotId)
            restoreInFlightSlotId = 0;
    }
}

void TeskProcessor::endRestoreLoad (int slotId, bool startNextNow)
{
    {
        const juce::ScopedLock rl (restoreLock);

        if (restoreInFlightSlotId != slotId)
            return;

        restoreInFlightSlotId = 0;
    }

    if (startNextNow)
    {
        startNextRestore();
        return;
    }

    nextRestoreRequested = true;
    triggerAsyncUpdate();
}

//==============================================================================
// A saved plug-in's code never runs in the host's process first: a bundle the catalogue has no
// record of as it is now is opened by a helper program before it is loaded here, the way the
// catalogue opens every bundle. A bundle that crashes there costs a helper and a strike (the
// second quarantines it); one that hangs there costs the helper's time-out, and never reaches
// the host's message thread. Only a bundle that came back from a helper is then made here.

void TeskProcessor::loadRestoredPlugin (PendingRestore load)
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto bundle = load.description.fileOrIdentifier;

    if (tesk::scan::recordOfBundle (bundle) != tesk::scan::BundleRecord::none)
    {
        beginPluginLoad (load.slotId, load.description, std::move (load.state), true, load.generation);
        return;
    }

    teskLog ("state: opening " + bundle + " in a helper before \"" + load.description.name
             + "\" is loaded - the catalogue has no record of it as it is now");

    postJob ([weak = juce::WeakReference<TeskProcessor> (this), load = std::move (load)]() mutable
    {
        openInHelperForRestore (weak, load);

        postToMessageThread (weak, [load = std::move (load)] (TeskProcessor& p) mutable
        {
            p.continueRestoreLoad (std::move (load));
        });
    });
}

// Job thread. The processor is reached only through the weak reference; its destructor raises
// the queue's cancellation, which ends the wait for the helper, then waits for this job.
void TeskProcessor::openInHelperForRestore (const juce::WeakReference<TeskProcessor>& weak, const PendingRestore& load)
{
    const auto stillWanted = [&]
    {
        auto* p = weak.get();
        return p != nullptr && ! p->isShuttingDown() && p->isLoadCurrent (load.slotId, load.generation);
    };

    if (! stillWanted())
        return;

    bool fromCache = false;
    tesk::scan::enumerateBundleCached (load.description.fileOrIdentifier, fromCache, [&] { return ! stillWanted(); }, 0);

    // The next start finds the bundle catalogued and loads it without a helper.
    tesk::scan::LockedEnumerationCache cache;
    cache.saveEnumerationCache();
}

void TeskProcessor::continueRestoreLoad (PendingRestore load)
{
    TESK_ASSERT_MESSAGE_THREAD;

    if (! isLoadCurrent (load.slotId, load.generation))
    {
        endRestoreLoad (load.slotId, true);
        return;
    }

    auto refusal = refusalFor (load.description);

    if (refusal.isEmpty() && tesk::scan::recordOfBundle (load.description.fileOrIdentifier) == tesk::scan::BundleRecord::none)
        refusal = "Not loaded - its bundle crashed or hung the helper program that opened it first. "
                  "Once more and it is quarantined.";

    if (refusal.isNotEmpty())
    {
        setSlotPhase (load.slotId, SlotPhase::error, refusal);
        endRestoreLoad (load.slotId, true);
        return;
    }

    beginPluginLoad (load.slotId, load.description, std::move (load.state), true, load.generation);
}
