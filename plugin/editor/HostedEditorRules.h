#pragma once

#include "engine/TeskProcessor.h"

#include <optional>

/*  The rules for the expanded slot's own plug-in editor shown over the page: when it is made,
    kept or dropped, where it goes in the page's rectangle and how a resizable one is shrunk to
    the page's height limit. Pure functions; the editor applies them on the message thread.
*/
namespace tesk::editor
{
/** What a sync does with the hosted editor. */
struct HostedEditorStep
{
    enum class Kind { keep, attach, detach };

    Kind kind = Kind::detach;
    int slotId = 0;             // attach: the slot whose editor to make
    juce::uint64 serial = 0;    // attach: that slot's installation serial

    bool operator== (const HostedEditorStep& o) const noexcept
    {
        return kind == o.kind && slotId == o.slotId && serial == o.serial;
    }
};

/** The step for this chain copy: the expanded slot's editor is made when that slot is ready
    with an instance and its editor is not already hosted (same slot, same serial); it is kept
    when it is; anything else (nothing expanded, the slot gone, rolling, loading, in error,
    empty or without an instance) drops it. */
HostedEditorStep hostedEditorStepFor (const TeskProcessor::TeskView& chain, int hostedSlotId,
                                      juce::uint64 hostedSerial, bool hostedEditorExists);

/** The size a freshly made editor is shown at: its own, or 760 x 480 when it came without one. */
juce::Rectangle<int> sizeForNewEditor (int width, int height);

/** Where the hosted editor goes in the page's rectangle: at its own size, its top-left corner
    on the rectangle's, neither scaled nor clipped. The page keeps the rectangle at the editor's
    size below the slot's controls; an editor that differs from it for a moment (made before
    the page learnt its size, or resizing itself) reaches beyond it only to the right and
    downwards, never over the controls above. While its size is not known it fills the
    rectangle. */
juce::Rectangle<int> hostedEditorBounds (juce::Rectangle<int> slotArea, int width, int height);

/** The size a resizable editor taller than the page's limit `maxH` takes: `maxH` tall (at
    least 120) with its width in proportion. Nothing when it is fixed, fits already, or the
    limit is not positive. */
std::optional<juce::Rectangle<int>> fittedEditorSize (int maxH, bool resizable, int width, int height);
}
