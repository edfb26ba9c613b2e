// The hosted plug-in editor's rules as tables: when a sync makes, keeps or drops it, where it
// goes in the page's rectangle, and how a resizable one is fitted to the page's height limit.

#include "editor/HostedEditorRules.h"

#include <gtest/gtest.h>

using namespace tesk::editor;
using Kind = HostedEditorStep::Kind;
using Phase = TeskProcessor::SlotPhase;

namespace
{
TeskProcessor::SlotView slot (int id, Phase phase, bool hasInstance, juce::int64 serial)
{
    TeskProcessor::SlotView s;
    s.id = id;
    s.phase = (int) phase;
    s.hasInstance = hasInstance;
    s.serial = serial;
    return s;
}

const char* nameOf (Kind k)
{
    return k == Kind::keep ? "keep" : (k == Kind::attach ? "attach" : "detach");
}
}

TEST (HostedEditorRules, ASyncMakesKeepsOrDropsTheEditor)
{
    // Slot 1 is ready (serial 5), 2 rolling, 3 loading, 4 in error, 5 empty, 6 ready but
    // without an instance, 7 ready (serial 9).
    TeskProcessor::TeskView chain;
    chain.slots = { slot (1, Phase::ready, true, 5), slot (2, Phase::rolling, false, 0), slot (3, Phase::loading, false, 0),
                    slot (4, Phase::error, false, 0), slot (5, Phase::empty, false, 0), slot (6, Phase::ready, false, 3),
                    slot (7, Phase::ready, true, 9) };

    struct Row { const char* what; int expanded; int hostedSlot; juce::uint64 hostedSerial; bool exists; HostedEditorStep expected; };
    const Row rows[] = {
        { "nothing expanded",                  0, 1, 5, true,  { Kind::detach, 0, 0 } },
        { "the expanded slot is gone",        42, 1, 5, true,  { Kind::detach, 0, 0 } },
        { "ready, nothing hosted yet",         1, 0, 0, false, { Kind::attach, 1, 5 } },
        { "same slot, same serial",            1, 1, 5, true,  { Kind::keep,   0, 0 } },
        { "same slot, a new plug-in",          1, 1, 4, true,  { Kind::attach, 1, 5 } },
        { "another ready slot expanded",       7, 1, 5, true,  { Kind::attach, 7, 9 } },
        { "fields set but the editor gone",    1, 1, 5, false, { Kind::attach, 1, 5 } },
        { "rolling",                           2, 1, 5, true,  { Kind::detach, 0, 0 } },
        { "loading",                           3, 1, 5, true,  { Kind::detach, 0, 0 } },
        { "in error",                          4, 1, 5, true,  { Kind::detach, 0, 0 } },
        { "empty",                             5, 1, 5, true,  { Kind::detach, 0, 0 } },
        { "ready without an instance",         6, 6, 3, true,  { Kind::detach, 0, 0 } },
    };

    for (auto& row : rows)
    {
        chain.expandedSlotId = row.expanded;
        const auto step = hostedEditorStepFor (chain, row.hostedSlot, row.hostedSerial, row.exists);
        EXPECT_TRUE (step == row.expected) << row.what << ": got " << nameOf (step.kind) << " " << step.slotId << "/" << step.serial;
    }
}

TEST (HostedEditorRules, AnEditorWithoutASizeGetsOneAndPlacementAnchorsOrFills)
{
    EXPECT_EQ (sizeForNewEditor (420, 260), juce::Rectangle<int> (420, 260));
    EXPECT_EQ (sizeForNewEditor (0, 300), juce::Rectangle<int> (760, 480));
    EXPECT_EQ (sizeForNewEditor (300, 0), juce::Rectangle<int> (760, 480));
    EXPECT_EQ (sizeForNewEditor (-5, -5), juce::Rectangle<int> (760, 480));

    struct Row { juce::Rectangle<int> area; int w, h; juce::Rectangle<int> expected; };
    // The top-left corner stays on the rectangle's, so the editor never reaches above or to
    // the left of it, where the page has its slot's controls.
    const Row rows[] = {
        { { 10, 20, 420, 260 }, 420, 260, { 10, 20, 420, 260 } },      // the page kept the editor's size
        { { 10, 20, 400, 200 }, 500, 300, { 10, 20, 500, 300 } },       // larger: reaches beyond, down and right only
        { { 10, 20, 400, 200 }, 100, 50,  { 10, 20, 100, 50 } },
        { { 10, -300, 800, 430 }, 800, 430, { 10, -300, 800, 430 } },   // scrolled partly out: neither moved nor clipped
        { { 10, 20, 400, 200 }, 0,   0,   { 10, 20, 400, 200 } },       // no size yet: fills the rectangle
        { { 10, 20, 400, 200 }, 300, 0,   { 10, 20, 400, 200 } },
    };

    for (auto& row : rows)
        EXPECT_EQ (hostedEditorBounds (row.area, row.w, row.h), row.expected)
            << row.area.toString() << " with " << row.w << "x" << row.h;
}

TEST (HostedEditorRules, OnlyAResizableEditorTallerThanTheLimitIsFitted)
{
    struct Row { int maxH; bool resizable; int w, h; std::optional<juce::Rectangle<int>> expected; };
    const Row rows[] = {
        { 400, true,  900, 600, juce::Rectangle<int> (600, 400) },
        { 50,  true,  900, 600, juce::Rectangle<int> (180, 120) },      // never below 120
        { 400, true,  501, 600, juce::Rectangle<int> (334, 400) },      // 333.999... to the nearest
        { 400, true,  500, 600, juce::Rectangle<int> (333, 400) },      // 333.333... to the nearest
        { 400, false, 900, 600, std::nullopt },                         // the host may not resize it
        { 600, true,  900, 600, std::nullopt },                         // fits already
        { 0,   true,  900, 600, std::nullopt },
        { -10, true,  900, 600, std::nullopt },
    };

    for (auto& row : rows)
        EXPECT_EQ (fittedEditorSize (row.maxH, row.resizable, row.w, row.h), row.expected)
            << row.w << "x" << row.h << " to " << row.maxH << (row.resizable ? " resizable" : " fixed");
}
