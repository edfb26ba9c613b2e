#pragma once

#include "editor/WindowCap.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tesk::editor
{
/** The twenty commands a page can queue, under the names the page uses. */
enum class PageCommandType
{
    roll, pick, remove, move, bypass, bands, solo, expand, match, recalibrate,
    list, presets, savePreset, loadPreset, deletePreset, hostSpace,
    addScanFolder, removeScanFolder, useStandardFolders, rescan
};

/** The page's name of a command type. */
const char* pageCommandName (PageCommandType);

/** One queued page command with its fields read; fields its type does not use stay 0. A
    missing field reads as 0, false or empty text. */
struct PageCommand
{
    PageCommandType type = PageCommandType::roll;
    int slot = 0;
    int index = 0, listVersion = 0, dir = 0, mask = 0, slope = 0, band = 0;
    float lo = 0.0f, hi = 0.0f;
    bool on = false;
    juce::String text;      // "name" of the preset commands, "path" of removeScanFolder

    bool operator== (const PageCommand&) const;
};

/** The rectangle the page keeps for the hosted plug-in editor, in the editor's coordinates. */
struct SlotRect
{
    int x = 0, y = 0, width = 0, height = 0, maxH = 0;

    bool sameAreaAs (const SlotRect& o) const noexcept
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

struct ContentSize
{
    int width = 0, height = 0;
};

/** What the state push script gave back. */
struct PageReply
{
    bool hadCommands = false;               // "cmds" held at least one element, usable or not
    std::vector<PageCommand> commands;      // the usable ones, in the page's order
    std::optional<SlotRect> slot;
    std::optional<ContentSize> content;
};

/** Reads the page's reply (JSON text). Nothing for a blank text, bad JSON or a non-object.

    Everything in it is the page's to choose, so nothing is trusted: a command that is not an
    object, names no known type (case counts), or holds a field of the wrong kind is skipped;
    numbers must be integral where integers are meant and fit their type, so a value such as
    1e20 or 4294967297 is refused rather than converted. A rectangle or size with such a value
    is ignored whole. */
std::optional<PageReply> parsePageReply (const juce::String& payload);

/** The editor size to take for the page's wanted content size: at least the minimum, at most
    the cap; nothing when the size is not positive or within 2 px of the current one. */
std::optional<ContentSize> contentSizeToApply (ContentSize asked, WindowCap cap, ContentSize current);

/** What to do with the reported hosted-editor rectangle while a hosted editor exists: always
    fit it to maxH, and lay it out anew when the rectangle has an area and moved. */
struct SlotRectAction
{
    int fitMaxH = 0;
    std::optional<SlotRect> layOutTo;       // maxH unused
};

std::optional<SlotRectAction> slotRectAction (bool hostedEditorExists, const std::optional<SlotRect>& reported,
                                              const SlotRect& slotArea);
}
