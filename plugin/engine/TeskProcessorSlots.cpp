// Slot look-ups and the read-only views of the chain.

#include "engine/TeskProcessor.h"
#include "engine/Slot.h"
#include "roll/Eligibility.h"

// Linear search by id, returning null when no slot has it. It takes no lock itself: the callers in
// this code hold slotsLock while calling it and while using the pointer.
TeskProcessor::Slot* TeskProcessor::findSlot (int id) const
{
    for (auto& slot : slots)
        if (slot->id == id)
            return slot.get();

    return nullptr;
}

// Position of the slot in chain order, or -1 when no slot has that id; like findSlot, it takes no
// lock.
int TeskProcessor::indexOfSlot (int id) const
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i]->id == id)
            return (int) i;

    return -1;
}

// Sums up the ready slots for the roll's weighting. Each counted slot adds one family entry, so
// families can repeat, but each maker key is added once.
tesk::roll::TeskContents TeskProcessor::currentTeskContents (int excludeSlotId) const
{
    tesk::roll::TeskContents contents;
    const juce::ScopedLock sl (slotsLock);

    for (auto& slot : slots)
    {
        // An excludeSlotId of 0 leaves no slot out. Slots still rolling, loading or in error are
        // skipped.
        if ((excludeSlotId != 0 && slot->id == excludeSlotId) || slot->phase != SlotPhase::ready)
            continue;

        contents.families.push_back (tesk::roll::familyOf (slot->description.name, slot->description.category));

        const auto maker = tesk::roll::makerKey (slot->description);

        if (maker.isNotEmpty() && ! contents.makers.contains (maker))
            contents.makers.add (maker);
    }

    return contents;
}

// True while any slot is rolling or loading.
bool TeskProcessor::isTeskBusy() const
{
    const juce::ScopedLock sl (slotsLock);

    for (auto& slot : slots)
        if (slot->phase == SlotPhase::rolling || slot->phase == SlotPhase::loading)
            return true;

    return false;
}

int TeskProcessor::getSlotCount() const
{
    const juce::ScopedLock sl (slotsLock);
    return (int) slots.size();
}

// Copies every slot's fields under one hold of slotsLock, so the page sees a consistent chain.
TeskProcessor::TeskView TeskProcessor::getTeskView() const
{
    TeskView view;
    const juce::ScopedLock sl (slotsLock);

    view.slots.reserve (slots.size());

    for (auto& slot : slots)
    {
        SlotView s;
        s.id          = slot->id;
        s.phase       = (int) slot->phase;
        s.name        = slot->description.name;
        s.maker       = slot->description.manufacturerName;
        s.category    = slot->description.category;
        s.presetName  = slot->presetName;
        s.message     = slot->message;
        s.bypassed    = slot->bypassed;
        s.hasInstance = slot->plugin != nullptr;
        s.arriving    = slot->arriving;
        s.trimDb      = tesk::gainToDecibels (slot->trim);
        s.serial      = slot->serial;
        s.xlo         = slot->xlo;
        s.xhi         = slot->xhi;
        s.bands       = slot->bands;
        s.slopeDb     = BandSplitter::decibelsForSlope (slot->slope);
        // Only the soloed slot reports its band. Every other slot shows 0.
        s.soloBand    = soloSlotId.load() == slot->id ? soloBand.load() : 0;
        view.slots.push_back (std::move (s));
    }

    view.expandedSlotId   = expandedSlotId.load();
    view.structureVersion = structureVersion.load();
    view.notice           = notice;
    return view;
}

juce::AudioPluginInstance* TeskProcessor::getPluginForEditor (int id) const
{
    const juce::ScopedLock sl (slotsLock);

    if (auto* slot = findSlot (id))
        return slot->plugin.get();

    return nullptr;
}
