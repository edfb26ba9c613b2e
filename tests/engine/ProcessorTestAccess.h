#pragma once

#include "engine/Slot.h"
#include "engine/TeskProcessor.h"

#include <optional>

/** The tests' way into the processor: puts hosted plug-ins into slots the way an installation
    does, and reaches the state the audio path and the event hand-over keep. Define it only here:
    the processor names it as a friend, and every test file of this program shares it. */
struct TeskProcessorTestAccess
{
    /** Adds a slot holding the plug-in, ready, listened to and prepared when the processor is,
        then notes the structural change. Returns the slot id (0 when the chain is full). */
    static int install (TeskProcessor& p, std::unique_ptr<juce::AudioPluginInstance> plugin, bool arriving = false)
    {
        const auto id = p.addSlot();

        if (id == 0)
            return 0;

        {
            const juce::ScopedLock sl (p.slotsLock);
            auto& slot = *p.findSlot (id);
            slot.description.name = plugin->getName();
            slot.phase = TeskProcessor::SlotPhase::ready;
            slot.arriving = arriving;
            slot.mix = arriving ? 0.0f : 1.0f;
            p.swapPluginIntoSlot (slot, std::move (plugin));
        }

        p.noteStructureChanged (true);
        return id;
    }

    static TeskProcessor::Slot& slot (TeskProcessor& p, int id)     { return *p.findSlot (id); }
    static juce::CriticalSection& slotsLock (TeskProcessor& p)      { return p.slotsLock; }
    static tesk::LevelMatch& levelMatch (TeskProcessor& p)          { return p.levelMatch; }
    static int pendingRequest (TeskProcessor& p)                    { return p.levelMatch.getPendingRequest(); }
    static juce::int64 structureVersion (TeskProcessor& p)          { return p.structureVersion.load(); }
    static int activityGeneration (TeskProcessor& p)                { return p.activityGeneration.load(); }
    static int soloSlotId (TeskProcessor& p)                        { return p.soloSlotId.load(); }
    static int soloBand (TeskProcessor& p)                          { return p.soloBand.load(); }
    static int expandedSlotId (TeskProcessor& p)                    { return p.expandedSlotId.load(); }
    static void handleEvents (TeskProcessor& p)                     { p.handleAsyncUpdate(); }
    static bool settleTimerRunning (TeskProcessor& p)               { return p.isTimerRunning(); }

    /** Lets the level match take its pending re-arm request outside the audio path, leaving it
        at unity gain; with a zero fade time ("TESK_MATCH_FADE_MS" 0) the fade is over too, so
        the next block passes at exactly unity while the match is off. */
    static void consumeMatchRequest (TeskProcessor& p)
    {
        juce::AudioBuffer<float> silent (1, 1);
        silent.clear();
        p.levelMatch.process (silent, 0.0f, 1, false, false, true);
    }

    /** Lays a slot out directly, without a plug-in or the load pipeline. */
    static TeskProcessor::Slot& addSlot (TeskProcessor& p, int id, TeskProcessor::SlotPhase phase,
                                         const juce::String& name = {}, const juce::String& maker = {},
                                         const juce::String& category = {})
    {
        const juce::ScopedLock sl (p.slotsLock);
        auto slot = std::make_unique<TeskProcessor::Slot>();
        slot->id = id;
        slot->phase = phase;
        slot->description.name = name;
        slot->description.manufacturerName = maker;
        slot->description.category = category;
        p.slots.push_back (std::move (slot));
        return *p.slots.back();
    }

    //==============================================================================
    // The load pipeline.

    /** Publishes a plug-in list the way the list's own code does. */
    static void setPluginList (TeskProcessor& p, const juce::Array<juce::PluginDescription>& list, int version)
    {
        const juce::ScopedLock ll (p.pluginListLock);
        p.pluginList = list;
        p.listVersion = version;
    }

    static juce::CriticalSection& pluginListLock (TeskProcessor& p) { return p.pluginListLock; }
    static bool listAskedAgain (TeskProcessor& p)                   { return p.listAskedAgain.load(); }

    static void setPrefetched (TeskProcessor& p, std::optional<juce::PluginDescription> pick)
    {
        p.prefetch.drop();

        if (pick.has_value())
            p.prefetch.store (*pick, p.prefetch.pickEpoch());
    }

    static bool hasPrefetched (TeskProcessor& p)                    { return p.prefetch.hasPick(); }
    static void setHostPlaying (TeskProcessor& p, bool playing)     { p.hostPlaying = playing; }
    static juce::uint32 rollStartMs (TeskProcessor& p)              { return p.rollStartMs.load(); }
    static int generation (TeskProcessor& p, int id)                { const juce::ScopedLock sl (p.slotsLock); return p.findSlot (id)->generation; }
    static int chainChannels (TeskProcessor& p)                     { const juce::ScopedLock sl (p.slotsLock); return p.chainBuffer.getNumChannels(); }

    /** Leaves the processor without any plug-in format, as a broken set-up would. The manager
        cannot drop a format, so it is built again empty. */
    static void removePluginFormats (TeskProcessor& p)
    {
        p.formatManager.~AudioPluginFormatManager();
        new (&p.formatManager) juce::AudioPluginFormatManager();
    }

    //==============================================================================
    // Saved state and restore.

    /** Nothing waits to be applied, queued or loading for a restore. */
    static bool restoreIdle (TeskProcessor& p)
    {
        const juce::ScopedLock rl (p.restoreLock);
        return ! p.applyPendingRequested.load() && p.pendingRestored.empty() && p.restoreQueue.empty()
            && p.restoreInFlightSlotId == 0;
    }

    static int restoreInFlightSlot (TeskProcessor& p)               { const juce::ScopedLock rl (p.restoreLock); return p.restoreInFlightSlotId; }

    /** Marks a restore load under way for the slot, with these loads queued behind it. */
    static void setRestoreLoads (TeskProcessor& p, int inFlightSlotId, std::deque<TeskProcessor::PendingRestore> queue)
    {
        const juce::ScopedLock rl (p.restoreLock);
        p.restoreInFlightSlotId = inFlightSlotId;
        p.restoreQueue = std::move (queue);
    }

    static void setSolo (TeskProcessor& p, int slotId, int band)     { p.soloSlotId = slotId; p.soloBand = band; }
    static void setExpanded (TeskProcessor& p, int slotId)           { p.expandedSlotId = slotId; }
    static void setNotice (TeskProcessor& p, const juce::String& n)  { const juce::ScopedLock sl (p.slotsLock); p.notice = n; }
};
