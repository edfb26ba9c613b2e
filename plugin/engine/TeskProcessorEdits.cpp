// Slot edits and structural changes (message thread).

#include "engine/TeskProcessor.h"
#include "engine/HostedEditorOwner.h"
#include "core/Log.h"
#include "engine/Slot.h"

#include <cfloat>
#include <cmath>

namespace
{
    // The comparison of floats with the framework's default tolerance, written out because
    // it changed between framework versions.
    bool approximatelyEqual (float a, float b) noexcept
    {
        // A NaN never compares equal, even to itself, so a NaN crossover always counts as a
        // change; an infinity equals only an infinity of the same sign.
        if (! std::isfinite (a) || ! std::isfinite (b))
            return a == b;

        // A difference within FLT_MIN counts as equal; otherwise the tolerance is relative,
        // FLT_EPSILON times the larger magnitude. For example, 1000 and 1000.0001 differ by about
        // 6e-5, under 1000 × 1.19e-7 ≈ 1.2e-4, so they count as equal.
        const auto difference = std::abs (a - b);
        return difference <= FLT_MIN || difference <= juce::jmax (std::abs (a), std::abs (b)) * FLT_EPSILON;
    }

    /** The bands a slot is on, as its log line names them: "every band", or the bands given with
        the crossovers the splitter uses and the slope asked for. */
    juce::String describeBands (int mask, const BandSplitter& splitter, int slopeDb)
    {
        // Only a full mask is named this way, so the crossovers and slope are left out exactly
        // when they have no effect.
        if (mask == BandSplitter::allBands)
            return "every band";

        juce::String description;

        // Labels are added in low, mid, high order, each with a trailing space, so a mask of low
        // and high reads "low high (…)".
        for (auto [bit, label] : { std::pair<int, const char*> { BandSplitter::lowBand, "low " },
                                   { BandSplitter::midBand, "mid " },
                                   { BandSplitter::highBand, "high " } })
            if ((mask & bit) != 0)
                description << label;

        // The crossovers are read back from the splitter and truncated to whole hertz. The slope
        // is the decibel figure passed in, not the stored slope index.
        description << "(" << (int) splitter.getLowCrossover() << " / " << (int) splitter.getHighCrossover()
                    << " Hz, " << slopeDb << " dB)";
        return description;
    }
}

// Returns the new slot's id, or 0 when the chain already has maxSlots slots. Ids come from
// nextSlotId under the lock, so each id is used once.
int TeskProcessor::addSlot()
{
    TESK_ASSERT_MESSAGE_THREAD;

    {
        // Built before the lock: the audio thread skips its blocks while the lock is held.
        auto slot = std::make_unique<Slot>();
        const juce::ScopedLock sl (slotsLock);

        if ((int) slots.size() < maxSlots)
        {
            slot->id = nextSlotId++;
            const auto id = slot->id;
            slots.push_back (std::move (slot));
            notice.clear();
            return id;
        }

        // The refused slot is destroyed when this block ends, after the lock guard, so its freeing
        // never holds up the audio thread. The log line is written outside the lock.
        notice = "The tesk is full - " + juce::String (maxSlots) + " slots is the limit.";
    }

    teskLog ("tesk: add refused, already at " + juce::String (maxSlots) + " slots");
    return 0;
}

// Every structural edit ends here. It bumps the version counters, then re-sizes the chain buffer
// and each slot's band buffers under the lock. Next it optionally cancels the settle watch and
// re-arms level matching. Last it recomputes latency and tail before the host and listeners are
// told.
void TeskProcessor::noteStructureChanged (bool rearmMatch)
{
    TESK_ASSERT_MESSAGE_THREAD;

    ++structureVersion;
    ++activityGeneration;
    ++stateChanges;

    {
        const juce::ScopedLock sl (slotsLock);
        resizeChainBuffer();
    }

    if (rearmMatch)
    {
        settleWatch.cancel();
        levelMatch.requestArm (true, true);
    }

    updateChainLatencyAndTail();
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withLatencyChanged (true)
                                                                    .withNonParameterStateChanged (true));
    sendChangeMessage();
}

// Only slots with a plug-in that are not bypassed count toward the chain's latency and tail; a
// bypassed slot keeps its last stored values.
void TeskProcessor::updateChainLatencyAndTail()
{
    int latencySum = 0;
    double tailSum = 0.0;

    {
        const juce::ScopedLock sl (slotsLock);

        for (auto& slot : slots)
        {
            if (slot->plugin == nullptr || slot->bypassed)
                continue;

            slot->latencySamples = slot->plugin->getLatencySamples();
            slot->tailSeconds = juce::jmax (0.0, slot->plugin->getTailLengthSeconds());
            latencySum += slot->latencySamples;
            tailSum += slot->tailSeconds;

            // A split slot delays its unselected bands by its plug-in's latency. When that latency
            // has changed, its band buffers and delay line are rebuilt so the bands stay aligned
            // with the plug-in's output.
            if (! BandSplitter::coversAllBands (slot->bands) && juce::jmax (0, slot->latencySamples) != slot->restDelay)
                resizeSlotBanding (*slot);
        }
    }

    tailSeconds = tailSum;

    // Tells the host itself when the value changes.
    if (latencySum != getLatencySamples())
        setLatencySamples (latencySum);
}

// An unknown slot id changes nothing. An error is still logged, and listeners are still notified.
void TeskProcessor::setSlotPhase (int slotId, SlotPhase phase, const juce::String& message)
{
    TESK_ASSERT_MESSAGE_THREAD;

    {
        const juce::ScopedLock sl (slotsLock);

        if (auto* slot = findSlot (slotId))
        {
            slot->phase = phase;
            slot->message = message;
        }
    }

    if (phase == SlotPhase::error)
        teskLog ("ERROR slot " + juce::String (slotId) + ": " + message);

    sendChangeMessage();
}

// A random plug-in is requested only when the chain is empty and no state is waiting to be applied
// or restored. The two locks are taken one after the other, never nested.
void TeskProcessor::ensureInitialSlot()
{
    TESK_ASSERT_MESSAGE_THREAD;

    {
        const juce::ScopedLock sl (slotsLock);

        if (! slots.empty())
            return;
    }

    if (applyPendingRequested.load())
        return;

    {
        const juce::ScopedLock rl (restoreLock);

        if (! restoreQueue.empty() || ! pendingRestored.empty() || restoreInFlightSlotId != 0)
            return;
    }

    requestRandomPlugin (0);
}

void TeskProcessor::removeSlot (int slotId)
{
    TESK_ASSERT_MESSAGE_THREAD;

    std::unique_ptr<juce::AudioPluginInstance> removed;
    juce::String name;

    {
        const juce::ScopedLock sl (slotsLock);
        const auto index = indexOfSlot (slotId);

        if (index < 0)
            return;

        auto& slot = *slots[(size_t) index];
        ++slot.generation;
        name = slot.description.name;
        // The plug-in is detached and the slot erased under the lock, so the next audio block
        // cannot reach either. Retiring the plug-in waits until the lock is released.
        removed = detachPlugin (slot);
        slots.erase (slots.begin() + index);
    }

    // Solo and expansion that named the removed slot are cleared; the solo band is cleared too, so
    // no band is left soloed without a slot.
    if (expandedSlotId.load() == slotId)
        expandedSlotId = 0;

    if (soloSlotId.load() == slotId)
    {
        soloSlotId = 0;
        soloBand = 0;
    }

    if (removed != nullptr)
        retirePlugin (slotId, std::move (removed));

    teskLog ("tesk: removed slot " + juce::String (slotId)
             + (name.isNotEmpty() ? " (\"" + name + "\")" : juce::String()));

    noteStructureChanged (true);
}

// Only the sign of direction matters, and a move is always one step. A move past either end
// returns silently, without a log line or a structure change; for example, index 0 with direction
// -3 gives target -1.
void TeskProcessor::moveSlot (int slotId, int direction)
{
    TESK_ASSERT_MESSAGE_THREAD;

    if (direction == 0)
        return;

    {
        const juce::ScopedLock sl (slotsLock);
        const auto index = indexOfSlot (slotId);

        if (index < 0)
            return;

        const auto target = index + (direction < 0 ? -1 : 1);

        if (target < 0 || target >= (int) slots.size())
            return;

        std::swap (slots[(size_t) index], slots[(size_t) target]);
    }

    teskLog ("tesk: moved slot " + juce::String (slotId) + (direction < 0 ? " earlier" : " later"));
    noteStructureChanged (true);
}

// Setting the state a slot already has returns early, so it neither logs nor re-arms matching.
void TeskProcessor::setSlotBypassed (int slotId, bool shouldBeBypassed)
{
    TESK_ASSERT_MESSAGE_THREAD;

    {
        const juce::ScopedLock sl (slotsLock);
        auto* slot = findSlot (slotId);

        if (slot == nullptr || slot->bypassed == shouldBeBypassed)
            return;

        slot->bypassed = shouldBeBypassed;
    }

    teskLog ("tesk: slot " + juce::String (slotId) + (shouldBeBypassed ? " bypassed" : " enabled"));
    noteStructureChanged (true);
}

void TeskProcessor::setExpandedSlot (int slotId)
{
    TESK_ASSERT_MESSAGE_THREAD;

    // A change is counted and announced only when the new id differs from the old one.
    if (expandedSlotId.exchange (slotId) != slotId)
    {
        ++stateChanges;
        sendChangeMessage();
    }
}

// The mask and slope are normalised before the lock is taken. A changed mask or slope rebuilds the
// slot's banding and, through the description, counts as a structure change. Moving only a
// crossover, for example low from 200 to 250 Hz, just retunes the filters and notes a chain
// adjustment. describeBands never returns an empty string, so an empty description means no
// structural change.
void TeskProcessor::setSlotBands (int slotId, float lowHz, float highHz, int bandMask, int slopeDb)
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto mask = BandSplitter::bandMaskFrom (bandMask);
    const auto slopeIndex = BandSplitter::slopeForDecibels (slopeDb);
    juce::String description;

    {
        const juce::ScopedLock sl (slotsLock);
        auto* slot = findSlot (slotId);

        if (slot == nullptr)
            return;

        // The page can send anything; a crossover that is no number leaves that crossover as
        // it was rather than poisoning the filters.
        if (! std::isfinite (lowHz))
            lowHz = slot->xlo;

        if (! std::isfinite (highHz))
            highHz = slot->xhi;

        const auto structural = mask != slot->bands || slopeIndex != slot->slope;

        if (! structural && approximatelyEqual (lowHz, slot->xlo) && approximatelyEqual (highHz, slot->xhi))
            return;

        slot->xlo = lowHz;
        slot->xhi = highHz;
        slot->bands = mask;
        slot->slope = slopeIndex;

        if (! structural)
        {
            slot->splitter.setCrossovers (slot->xlo, slot->xhi);
        }
        else
        {
            resizeSlotBanding (*slot);
            description = describeBands (mask, slot->splitter, slopeDb);
        }
    }

    if (description.isEmpty())
    {
        noteChainAdjusted();
        sendChangeMessage();
        return;
    }

    teskLog ("tesk: slot " + juce::String (slotId) + " is on " + description);
    noteStructureChanged (true);
}

void TeskProcessor::setSoloBand (int slotId, int band)
{
    TESK_ASSERT_MESSAGE_THREAD;

    // A band outside 1–3, or slot 0, clears the solo entirely; for example, band 4 sets both the
    // slot and the band to 0.
    const auto valid = band >= 1 && band <= 3 && slotId != 0;
    const auto newSlot = valid ? slotId : 0;
    const auto newBand = valid ? band : 0;
    bool changed = false;

    {
        // One lock section, so the audio thread never sees the new slot with the old band or
        // a soloed slot without its band buffers.
        const juce::ScopedLock sl (slotsLock);
        const auto previousSlot = soloSlotId.exchange (newSlot);
        const auto previousBand = soloBand.exchange (newBand);
        changed = previousSlot != newSlot || previousBand != newBand;

        if (changed)
        {
            // The ids are exchanged first because slotNeedsSplitter reads soloSlotId. The previous
            // slot can then drop band buffers it no longer needs, and the new slot gains them. A
            // band change on the same slot resizes only that slot.
            if (auto* slot = findSlot (previousSlot))
                resizeSlotBanding (*slot);

            if (newSlot != previousSlot)
                if (auto* slot = findSlot (newSlot))
                    resizeSlotBanding (*slot);
        }
    }

    if (changed)
        sendChangeMessage();
}

// The processor stops listening before ownership leaves the slot; afterwards slot.plugin is null.
std::unique_ptr<juce::AudioPluginInstance> TeskProcessor::detachPlugin (Slot& slot)
{
    if (slot.plugin != nullptr)
        slot.plugin->removeListener (this);

    return std::move (slot.plugin);
}

void TeskProcessor::retirePlugin (int slotId, std::unique_ptr<juce::AudioPluginInstance> plugin)
{
    TESK_ASSERT_MESSAGE_THREAD;

    if (plugin == nullptr)
        return;

    // The hosted editor for the slot is released before the plug-in itself.
    if (auto* owner = dynamic_cast<HostedEditorOwner*> (getActiveEditor()))
        owner->releaseHostedEditorFor (slotId);

    teskLog ("tesk: retiring slot " + juce::String (slotId) + "'s plug-in");

    // Out of the slot, the audio thread cannot reach it: released on the message thread and
    // outside the slot lock, as the plug-in formats expect before deletion; while a host's
    // thread still calls it (a save, a prepare), both wait until that call is over.

    {
        const juce::ScopedLock sl (slotsLock);
        // Whatever the hold hands back is released and deleted outside the lock.
        plugin = retirementHold.holdWhileCalled (std::move (plugin));
    }

    tesk::releaseAndDelete (std::move (plugin));
}

// Must be called with slotsLock held and paired with endOutsideCalls. The ScopeGuard in
// prepareToPlay and releaseResources does the pairing. Plug-ins retired between the two calls are
// held by retirementHold rather than deleted while these raw pointers are in use.
std::vector<juce::AudioPluginInstance*> TeskProcessor::beginOutsideCalls()
{
    std::vector<juce::AudioPluginInstance*> plugins;

    for (auto& slot : slots)
        if (slot->plugin != nullptr)
            plugins.push_back (slot->plugin.get());

    retirementHold.beginOutsideCalls();
    return plugins;
}

void TeskProcessor::endOutsideCalls()
{
    const juce::ScopedLock sl (slotsLock);

    // Deleted on the message thread, where JUCE's hosting wants a plug-in to go.
    if (retirementHold.endOutsideCalls())
        heldPluginsPending = true;
}

// Held plug-ins are taken out under the lock and deleted after it is released, so deletion never
// blocks the audio thread.
void TeskProcessor::deleteHeldPlugins()
{
    TESK_ASSERT_MESSAGE_THREAD;

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> deletable;

    {
        const juce::ScopedLock sl (slotsLock);
        deletable = retirementHold.takeDeletable();
    }

    for (auto& plugin : deletable)
        tesk::releaseAndDelete (std::move (plugin));
}
