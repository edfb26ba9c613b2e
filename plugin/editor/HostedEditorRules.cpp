/*
 * Pure helpers for the hosted plug-in editor. One picks keep, attach or detach from a chain copy
 * and what is hosted now. The others pick a new editor's size, place it in the page's rectangle
 * and shrink a tall resizable one.
 */
#include "editor/HostedEditorRules.h"

#include <cmath>

namespace tesk::editor
{
HostedEditorStep hostedEditorStepFor (const TeskProcessor::TeskView& chain, int hostedSlotId,
                                      juce::uint64 hostedSerial, bool hostedEditorExists)
{
    using Kind = HostedEditorStep::Kind;

    if (chain.expandedSlotId == 0)
        return {};

    for (auto& slot : chain.slots)
    {
        if (slot.id != chain.expandedSlotId)
            continue;

        if (slot.phase != (int) TeskProcessor::SlotPhase::ready || ! slot.hasInstance)
            return {};

        const auto serial = (juce::uint64) slot.serial;

        // Same slot and same installation serial means the hosted editor still belongs to this
        // instance; a new serial after a reinstall makes a fresh attach.
        if (hostedEditorExists && slot.id == hostedSlotId && serial == hostedSerial)
            return { Kind::keep, 0, 0 };

        return { Kind::attach, slot.id, serial };
    }

    return {};
}

juce::Rectangle<int> sizeForNewEditor (int width, int height)
{
    if (width < 1 || height < 1)
        return { 760, 480 };

    return { width, height };
}

juce::Rectangle<int> hostedEditorBounds (juce::Rectangle<int> slotArea, int width, int height)
{
    if (width <= 0 || height <= 0)
        return slotArea;

    return { slotArea.getX(), slotArea.getY(), width, height };
}

std::optional<juce::Rectangle<int>> fittedEditorSize (int maxH, bool resizable, int width, int height)
{
    if (maxH <= 0 || ! resizable || height <= maxH)
        return {};

    const auto newHeight = maxH < 120 ? 120 : maxH;
    // The width scales by the same ratio: an 800 x 600 editor with maxH 300 becomes 400 x 300.
    const auto newWidth = std::max (0.0, std::round ((double) newHeight * (double) width / (double) height));
    return juce::Rectangle<int> { (int) newWidth, newHeight };
}
}
