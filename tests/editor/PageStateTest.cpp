// The state object pushed into the page: a pure function over snapshots of the processor.

#include "editor/BridgeScripts.h"
#include "editor/PageState.h"

#include <gtest/gtest.h>

using namespace tesk::editor;
using Phase = TeskProcessor::SlotPhase;

namespace
{
// Every slot gets the maker "Zoo Audio". The category fall-back test relies on this, since an
// empty category shows this maker instead.
TeskProcessor::SlotView slot (int id, Phase phase, const char* name = "Zoo Gain", const char* category = "Fx|Dynamics",
                              const char* preset = "Warm Hall")
{
    TeskProcessor::SlotView s;
    s.id = id;
    s.phase = (int) phase;
    s.name = name;
    s.maker = "Zoo Audio";
    s.category = category;
    s.presetName = preset;
    return s;
}

// The cap is fixed here at 1420 by 815, so capW and capH in the full-key test come from this
// helper and not from windowCapFor.
PageSnapshot snapshotOf (std::vector<TeskProcessor::SlotView> slots)
{
    PageSnapshot s;
    s.chain.slots = std::move (slots);
    s.cap = { 1420, 815 };
    return s;
}

// Slots are numbered from 1 in the order given, and only the chain-level "phase" key of the built
// state is returned.
juce::String phaseOf (std::vector<Phase> phases)
{
    std::vector<TeskProcessor::SlotView> slots;
    for (auto p : phases)
        slots.push_back (slot ((int) slots.size() + 1, p));
    return pageStateFor (snapshotOf (slots))["phase"].toString();
}
}

// The whole serialised text is compared, so one string fixes every key's name, order and number
// format. Examples are 150.5 against 2500.0, and integers past 32 bits such as 5000000000.
TEST (PageState, EveryKeyInItsOrderWithItsType)
{
    auto s = slot (3, Phase::ready);
    s.bypassed = true;
    s.hasInstance = true;
    s.arriving = true;
    s.trimDb = -3.5f;
    // 5000000000 is past the 32-bit range, so the expected "serial" shows that the value reaches
    // the text without being cut down.
    s.serial = 5000000000LL;
    s.message = "measuring";
    s.xlo = 150.5f;
    s.xhi = 2500.0f;
    s.bands = 5;
    s.slopeDb = 12;
    s.soloBand = 2;

    auto snapshot = snapshotOf ({ s });
    snapshot.chain.expandedSlotId = 3;
    snapshot.chain.structureVersion = 9000000000LL;
    snapshot.chain.notice = "The tesk is full - 8 slots is the limit.";
    // These fields come out as on, state, trim, in, out and settling; state 3 is written as
    // "held".
    snapshot.match = { true, 3, 1.25f, -20.0f, -18.75f, true };
    // The snapshot order 7, 42, 3, true comes out as version 7, count 42, scanning true, remaining
    // 3, so the last two change places in the text.
    snapshot.list = { 7, 42, 3, true };
    snapshot.presetListVersion = 4;
    snapshot.presetCount = 2;
    snapshot.scan = { { "/home/u/.vst3", "/usr/lib/vst3" }, { "/opt/fx" }, { "/gone" }, false };
    snapshot.maxSlots = 8;
    // The id matches the slot and an editor exists, which is what turns the slot's hasEditor on
    // and gives it edW 640 and edH 480.
    snapshot.hostedSlotId = 3;
    snapshot.hostedEditorExists = true;
    snapshot.hostedWidth = 640;
    snapshot.hostedHeight = 480;
    snapshot.audioNotice = "No audio device";

    // The chain's "message" comes from chain.notice and the slot's from s.message. The slot's
    // "tag" is its category.
    EXPECT_EQ (jsonForScript (pageStateFor (snapshot)),
               "{\"capW\": 1420, \"capH\": 815, \"phase\": \"ready\", \"version\": 9000000000, \"expanded\": 3, "
               "\"maxSlots\": 8, \"message\": \"The tesk is full - 8 slots is the limit.\", "
               "\"slots\": [{\"id\": 3, \"phase\": \"ready\", \"name\": \"Zoo Gain\", \"maker\": \"Zoo Audio\", "
               "\"tag\": \"Fx|Dynamics\", \"preset\": \"Warm Hall\", \"bypassed\": true, \"arriving\": true, "
               "\"trim\": -3.5, \"serial\": 5000000000, \"message\": \"measuring\", \"bandLo\": 150.5, "
               "\"bandHi\": 2500.0, \"bands\": 5, \"slope\": 12, \"solo\": 2, \"hasEditor\": true, \"edW\": 640, "
               "\"edH\": 480}], "
               "\"match\": {\"on\": true, \"state\": \"held\", \"trim\": 1.25, \"in\": -20.0, \"out\": -18.75, \"settling\": true}, "
               "\"list\": {\"version\": 7, \"count\": 42, \"scanning\": true, \"remaining\": 3}, "
               "\"presets\": {\"version\": 4, \"count\": 2}, "
               "\"scan\": {\"standard\": [\"/home/u/.vst3\", \"/usr/lib/vst3\"], \"extra\": [\"/opt/fx\"], "
               "\"missing\": [\"/gone\"], \"useStandard\": false}, \"audioNotice\": \"No audio device\"}");
}

TEST (PageState, TheStandaloneSaysWhenItHasNoAudioDevice)
{
    struct Row { bool standalone, prepared; double unpreparedForMs; bool notice; };
    // The rows pin the grace period: 2000 ms unprepared gives the notice and 1999 ms does not. A
    // prepared chain never gives it, and neither does a non-standalone build at any duration.
    const Row rows[] = {
        { true,  false, 2000.0, true  },
        { true,  false, 60000.0, true },
        { true,  false, 1999.0, false },    // a device still being opened at start-up
        { true,  true,  0.0,    false },
        { false, false, 60000.0, false },   // a host owns the audio
    };

    for (auto& row : rows)
        EXPECT_EQ (audioNoticeFor (row.standalone, row.prepared, row.unpreparedForMs).isNotEmpty(), row.notice)
            << row.standalone << row.prepared << " " << row.unpreparedForMs;
}

TEST (PageState, ChainPhaseFromTheSlots)
{
    struct Row { std::vector<Phase> slots; const char* expected; };
    // A loading or rolling slot makes the chain "rolling" even beside an error. "error" shows only
    // when nothing is in progress. A lone empty slot counts as "ready", and no slots at all give
    // "idle".
    const Row rows[] = {
        { {},                                            "idle" },
        { { Phase::ready },                              "ready" },
        { { Phase::empty },                              "ready" },
        { { Phase::ready, Phase::loading, Phase::error },"rolling" },
        { { Phase::rolling },                            "rolling" },
        { { Phase::error, Phase::ready },                "error" },
    };

    for (size_t i = 0; i < std::size (rows); ++i)
        EXPECT_EQ (phaseOf (rows[i].slots), juce::String (rows[i].expected)) << "row " << i;
}

TEST (PageState, SlotFieldsWithTheirFallBacks)
{
    struct Row { int phase; const char* category; const char* preset; const char* phaseText; const char* tag; const char* presetText; };
    // A loading slot is shown as "rolling". An empty category falls back to the maker and an empty
    // preset to "Default". Phase values outside the enum, 17 or -1, show as "empty".
    const Row rows[] = {
        { (int) Phase::loading, "Fx|Delay", "Big Room", "rolling", "Fx|Delay",  "Big Room" },
        { (int) Phase::rolling, "",         "",         "rolling", "Zoo Audio", "Default" },   // no category: the maker
        { (int) Phase::empty,   "Fx",       "",         "empty",   "Fx",        "Default" },
        { (int) Phase::error,   "Fx",       "x",        "error",   "Fx",        "x" },
        { 17,                   "Fx",       "x",        "empty",   "Fx",        "x" },          // unknown phase value
        { -1,                   "Fx",       "x",        "empty",   "Fx",        "x" },
    };

    for (const auto& row : rows)
    {
        auto s = slot (1, Phase::ready, "P", row.category, row.preset);
        // The raw int is written over the phase set by slot(), so values outside the enum can be
        // tried.
        s.phase = row.phase;
        const auto o = pageStateFor (snapshotOf ({ s }))["slots"][0];
        EXPECT_EQ (o["phase"].toString(), juce::String (row.phaseText)) << row.phase;
        EXPECT_EQ (o["tag"].toString(), juce::String (row.tag)) << row.phase;
        EXPECT_EQ (o["preset"].toString(), juce::String (row.presetText)) << row.phase;
    }
}

TEST (PageState, OnlyTheHostedSlotShowsAnEditor)
{
    auto snapshot = snapshotOf ({ slot (1, Phase::ready), slot (2, Phase::ready) });
    snapshot.hostedSlotId = 2;
    snapshot.hostedWidth = 300;
    snapshot.hostedHeight = 200;

    struct Row { bool exists; int slotIndex; bool hasEditor; int w, h; };
    // hasEditor needs both conditions: the slot's id equals hostedSlotId, and hostedEditorExists
    // is true. Any slot without an editor gets 0 for edW and edH, not the hosted size.
    const Row rows[] = {
        { true,  0, false, 0,   0 },        // another slot's editor is hosted
        { true,  1, true,  300, 200 },
        { false, 1, false, 0,   0 },        // the id is remembered but no editor exists
    };

    for (const auto& row : rows)
    {
        // The same snapshot is reused for every row; only the exists flag changes between them.
        snapshot.hostedEditorExists = row.exists;
        const auto o = pageStateFor (snapshot)["slots"][row.slotIndex];
        EXPECT_EQ ((bool) o["hasEditor"], row.hasEditor) << row.slotIndex << row.exists;
        EXPECT_EQ ((int) o["edW"], row.w);
        EXPECT_EQ ((int) o["edH"], row.h);
    }
}

TEST (PageState, MatchStates)
{
    // Match states 0 to 3 each have a name; 4 and -1 fall back to "off".
    const std::pair<int, const char*> rows[] = { { 0, "off" }, { 1, "waiting" }, { 2, "measuring" }, { 3, "held" },
                                                 { 4, "off" }, { -1, "off" } };
    for (auto [state, text] : rows)
    {
        auto snapshot = snapshotOf ({});
        snapshot.match.matchState = state;
        EXPECT_EQ (pageStateFor (snapshot)["match"]["state"].toString(), juce::String (text)) << state;
    }
}

TEST (PageState, WindowCapFromTheDisplaysUserArea)
{
    struct Row { std::optional<juce::Rectangle<double>> area; int width, height; };
    // The rows fit a margin of 20 across and 60 down: 1440 by 875 gives 1420 by 815. A 500 by 400
    // area would give 480 by 340, so the minimum of 520 by 380 is used. The area from 0.5 to
    // 1000.5 holds whole pixels 1 to 1000, which is 999 wide, and 999 - 20 = 979. An empty area
    // also gives the minimum, and no display gives 1900 by 1020.
    const Row rows[] = {
        { juce::Rectangle<double> (0, 25, 1440, 875),        1420, 815 },
        { juce::Rectangle<double> (0, 0, 500, 400),          520,  380 },     // never below the minimum size
        { juce::Rectangle<double> (0.5, 0.5, 1000, 800),     979,  739 },     // whole pixels inside the area
        { juce::Rectangle<double> (100, 0, 0, 0),            520,  380 },
        { std::nullopt,                                      1900, 1020 },    // no display known
    };

    for (const auto& row : rows)
    {
        const auto cap = windowCapFor (row.area);
        EXPECT_EQ (cap.width, row.width);
        EXPECT_EQ (cap.height, row.height);
    }
}
