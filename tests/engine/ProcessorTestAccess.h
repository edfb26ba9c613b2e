#pragma once

#include "engine/Slot.h"

/** Lets tests lay out a chain directly, without the load pipeline. */
struct TeskProcessorTestAccess
{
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

    static void setSolo (TeskProcessor& p, int slotId, int band)
    {
        p.soloSlotId = slotId;
        p.soloBand = band;
    }

    static void setExpanded (TeskProcessor& p, int slotId)           { p.expandedSlotId = slotId; }
    static void setNotice (TeskProcessor& p, const juce::String& n)  { const juce::ScopedLock sl (p.slotsLock); p.notice = n; }
};
