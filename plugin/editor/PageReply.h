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

/** What a reply may hold. A page queues a command per click or drag step and the editor
    takes them every 60 ms, so real replies stay far below these; beyond them a hostile or
    broken page could hold the message thread (in a plug-in the host's own) for seconds. */
constexpr int maxPageReplyBytes = 1024 * 1024;
constexpr int maxPageReplyMembers = 8192;           // "key": value pairs in the whole reply
constexpr int maxPageCommandsPerReply = 256;
constexpr int maxPresetNameBytes = 255;             // the longest file name the system takes
constexpr int maxPageTextBytes = 4096;              // any other text: a path's longest

/** What the state push script gave back. */
struct PageReply
{
    bool hadCommands = false;               // "cmds" held at least one element, usable or not
    std::vector<PageCommand> commands;      // the usable ones, in the page's order
    std::optional<SlotRect> slot;
    std::optional<ContentSize> content;
    juce::StringArray refusals;             // one log line for each thing refused, in order
};

/** Reads the page's reply (JSON text). Nothing for a blank text, bad JSON or a non-object.

    Every value is converted as the framework's juce::var converts it (a number given as
    text, a boolean as 0 or 1, a number where a text is meant; a fraction is cut off where an
    integer is meant), but nothing the page sends is trusted: a value that is not finite,
    does not fit its type, is an object or an array where a plain value is meant, or a text
    that holds a character no text may hold (a NUL) or is longer than its limit (a preset
    name longer than a file name) costs only the command, rectangle or size that holds it,
    with a line in `refusals`. A command element that is not an object or names no known type
    (case counts) is skipped without a line. A reply beyond the limits above is refused whole
    (an empty reply with one line in `refusals`); commands beyond the most per reply are
    skipped with one line. Runs in time linear in the payload's length. */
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
