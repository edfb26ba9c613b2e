// Reading the page's reply: the twenty commands, hostile values, the rectangle and the size.

#include "editor/PageReply.h"

#include <gtest/gtest.h>

using namespace tesk::editor;
using T = PageCommandType;

namespace
{
std::optional<PageCommand> onlyCommandOf (const juce::String& commandJson)
{
    const auto reply = parsePageReply ("{\"cmds\":[" + commandJson + "],\"slot\":null,\"content\":null}");
    if (! reply.has_value() || reply->commands.size() != 1)
        return {};
    return reply->commands.front();
}

PageCommand command (T type, int slot = 0)
{
    PageCommand c;
    c.type = type;
    c.slot = slot;
    return c;
}

template <typename Edit>
PageCommand command (T type, int slot, Edit edit)
{
    auto c = command (type, slot);
    edit (c);
    return c;
}

std::string describe (const std::optional<PageCommand>& c)
{
    if (! c.has_value())
        return "(skipped)";
    return juce::String (pageCommandName (c->type)) .toStdString() + " slot " + std::to_string (c->slot)
         + " index " + std::to_string (c->index) + " v " + std::to_string (c->listVersion) + " dir " + std::to_string (c->dir)
         + " lo " + std::to_string (c->lo) + " hi " + std::to_string (c->hi) + " mask " + std::to_string (c->mask)
         + " slope " + std::to_string (c->slope) + " band " + std::to_string (c->band) + " on " + std::to_string (c->on)
         + " text " + c->text.toStdString();
}
}

TEST (PageReply, EveryCommandWithItsFields)
{
    struct Row { const char* json; std::optional<PageCommand> expected; };
    const Row rows[] = {
        { R"({"type":"roll","slot":2})",                           command (T::roll, 2) },
        { R"({"type":"roll"})",                                    command (T::roll, 0) },            // no slot: a new one
        { R"({"type":"pick","slot":0,"index":4,"listVersion":9})", command (T::pick, 0, [] (auto& c) { c.index = 4; c.listVersion = 9; }) },
        { R"({"type":"pick","index":1})",                          command (T::pick, 0, [] (auto& c) { c.index = 1; }) },
        { R"({"type":"remove","slot":3})",                         command (T::remove, 3) },
        { R"({"type":"move","slot":3,"dir":-5})",                  command (T::move, 3, [] (auto& c) { c.dir = -5; }) },
        { R"({"type":"bypass","slot":1,"on":true})",               command (T::bypass, 1, [] (auto& c) { c.on = true; }) },
        { R"({"type":"bypass","slot":1})",                         command (T::bypass, 1) },
        { R"({"type":"bands","slot":1,"lo":150.5,"hi":3000,"mask":5,"slope":12})",
                                                                   command (T::bands, 1, [] (auto& c) { c.lo = 150.5f; c.hi = 3000.0f; c.mask = 5; c.slope = 12; }) },
        { R"({"type":"solo","slot":1,"band":2})",                  command (T::solo, 1, [] (auto& c) { c.band = 2; }) },
        { R"({"type":"expand","slot":4})",                         command (T::expand, 4) },
        { R"({"type":"match","on":false})",                        command (T::match) },
        { R"({"type":"match","on":true,"slot":7})",                command (T::match, 7, [] (auto& c) { c.on = true; }) },
        { R"({"type":"recalibrate"})",                             command (T::recalibrate) },
        { R"({"type":"list"})",                                    command (T::list) },
        { R"({"type":"presets"})",                                 command (T::presets) },
        { R"({"type":"savePreset","name":"My \"chain\""})",        command (T::savePreset, 0, [] (auto& c) { c.text = "My \"chain\""; }) },
        { R"({"type":"loadPreset","name":"a"})",                   command (T::loadPreset, 0, [] (auto& c) { c.text = "a"; }) },
        { R"({"type":"deletePreset","name":"b"})",                 command (T::deletePreset, 0, [] (auto& c) { c.text = "b"; }) },
        { R"({"type":"deletePreset"})",                            command (T::deletePreset) },       // empty name: the processor's to refuse
        { R"({"type":"hostSpace"})",                               command (T::hostSpace) },
        { R"({"type":"addScanFolder"})",                           command (T::addScanFolder) },
        { R"({"type":"removeScanFolder","path":"/opt/fx"})",       command (T::removeScanFolder, 0, [] (auto& c) { c.text = "/opt/fx"; }) },
        { R"({"type":"useStandardFolders","on":true})",            command (T::useStandardFolders, 0, [] (auto& c) { c.on = true; }) },
        { R"({"type":"rescan"})",                                  command (T::rescan) },

        // Names are exact, case included; anything that is not a command object is skipped.
        { R"({"type":"Roll","slot":1})",                           std::nullopt },
        { R"({"type":"ROLL"})",                                    std::nullopt },
        { R"({"type":"destroy"})",                                 std::nullopt },
        { R"({"type":""})",                                        std::nullopt },
        { R"({"slot":1})",                                         std::nullopt },
        { R"({"type":["roll"]})",                                  std::nullopt },
        { R"("roll")",                                             std::nullopt },
        { R"(["roll",1])",                                         std::nullopt },
        { R"(null)",                                               std::nullopt },

        // Numbers that do not fit, or are not integral where an integer is meant, skip the
        // command rather than being converted.
        { R"({"type":"roll","slot":1e20})",                        std::nullopt },
        { R"({"type":"roll","slot":100000000000000000000})",      std::nullopt },   // JSON.stringify(1e20)
        { R"({"type":"roll","slot":-100000000000000000000000})",  std::nullopt },
        { R"({"type":"roll","slot":1e9999999999})",                std::nullopt },   // exponent past an int
        { R"({"type":"roll","slot":123456789012345678901234567890e-25})", std::nullopt },  // 12345.67…
        { R"({"type":"bands","slot":1,"lo":1e-9999999999,"hi":20000000000000000000000e-19,"mask":7,"slope":24})",
                                                                   command (T::bands, 1, [] (auto& c) { c.hi = 2000.0f; c.mask = 7; c.slope = 24; }) },
        { R"({"type":"roll","slot":4294967297})",                  std::nullopt },
        { R"({"type":"roll","slot":2147483648})",                  std::nullopt },
        { R"({"type":"roll","slot":2147483647})",                  command (T::roll, 2147483647) },
        { R"({"type":"roll","slot":-2147483648})",                 command (T::roll, -2147483648) },
        { R"({"type":"roll","slot":1.5})",                         std::nullopt },
        { R"({"type":"roll","slot":2.0})",                         command (T::roll, 2) },
        { R"({"type":"roll","slot":"3"})",                         std::nullopt },
        { R"({"type":"roll","slot":true})",                        std::nullopt },
        { R"({"type":"remove","slot":{"valueOf":1}})",             std::nullopt },
        { R"({"type":"pick","index":1e300,"listVersion":1})",      std::nullopt },
        { R"({"type":"pick","index":0,"listVersion":-9223372036854775809})", std::nullopt },
        { R"({"type":"move","slot":1,"dir":1e-300})",              std::nullopt },
        { R"({"type":"bands","slot":1,"lo":1e39,"hi":2000,"mask":7,"slope":24})", std::nullopt },  // beyond a float
        { R"({"type":"bands","slot":1,"lo":100,"hi":2000,"mask":7.5,"slope":24})", std::nullopt },
        { R"({"type":"solo","slot":1,"band":99999999999})",        std::nullopt },
        { R"({"type":"bypass","slot":1,"on":"yes"})",              std::nullopt },
        { R"({"type":"savePreset","name":{"x":1}})",               std::nullopt },
        { R"({"type":"removeScanFolder","path":42})",              std::nullopt },
    };

    for (const auto& row : rows)
    {
        const auto got = onlyCommandOf (row.json);
        EXPECT_EQ (describe (got), describe (row.expected)) << row.json;
    }
}

TEST (PageReply, CommandsKeepTheirOrderAndABadOneDoesNotStopTheRest)
{
    const auto reply = parsePageReply (R"({"cmds":[{"type":"roll","slot":0},7,{"type":"nope"},{"type":"remove","slot":1e99},
                                        {"type":"bypass","slot":2,"on":true},{"type":"recalibrate"}]})");
    ASSERT_TRUE (reply.has_value());
    EXPECT_TRUE (reply->hadCommands);
    ASSERT_EQ (reply->commands.size(), 3u);
    EXPECT_EQ (reply->commands[0].type, T::roll);
    EXPECT_EQ (reply->commands[1].type, T::bypass);
    EXPECT_EQ (reply->commands[2].type, T::recalibrate);
}

TEST (PageReply, WhatIsNotAReplyIsIgnored)
{
    struct Row { const char* payload; bool parsed; bool hadCommands; };
    const Row rows[] = {
        { "",                                       false, false },
        { "  \n ",                                  false, false },
        { "not json",                               false, false },
        { "[1,2]",                                  false, false },
        { "\"text\"",                               false, false },
        { "{\"cmds\":[]}",                          true,  false },     // nothing queued: no command, no sync
        { "{\"cmds\":{}}",                          true,  false },
        { "{\"cmds\":\"roll\"}",                    true,  false },
        { "{\"cmds\":[{\"type\":\"Remove\"}]}",     true,  true },      // something queued, nothing usable
        { "{\"cmds\":[null]}",                      true,  true },
    };

    for (const auto& row : rows)
    {
        const auto reply = parsePageReply (row.payload);
        EXPECT_EQ (reply.has_value(), row.parsed) << row.payload;
        if (reply.has_value())
            EXPECT_EQ (reply->hadCommands, row.hadCommands) << row.payload;
    }
}

TEST (PageReply, NestingTooDeepForTheReaderIsRefusedWhole)
{
    const auto deep = "{\"cmds\":" + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + "}";
    EXPECT_FALSE (parsePageReply (deep).has_value());

    const auto fine = "{\"cmds\":[{\"type\":\"roll\",\"x\":" + juce::String::repeatedString ("[", 20)
                    + juce::String::repeatedString ("]", 20) + "}]}";
    ASSERT_TRUE (parsePageReply (fine).has_value());
    EXPECT_EQ (parsePageReply (fine)->commands.size(), 1u);

    // Brackets and long digit runs inside texts are only texts.
    const auto reply = parsePageReply (R"({"cmds":[{"type":"savePreset","name":"[[[[ 123456789012345678901234 e5"}]})");
    ASSERT_TRUE (reply.has_value());
    ASSERT_EQ (reply->commands.size(), 1u);
    EXPECT_EQ (reply->commands[0].text, "[[[[ 123456789012345678901234 e5");
}

TEST (PageReply, RectangleAndContentSizeAreReadOnlyWhenEveryNumberFits)
{
    struct Row { const char* json; bool hasSlot; bool hasContent; };
    const Row rows[] = {
        { R"({"slot":{"x":1,"y":2,"width":3,"height":4,"maxH":5},"content":{"width":600,"height":400}})", true,  true },
        { R"({"slot":{"x":1},"content":{}})",                                                             true,  true },   // missing reads 0
        { R"({"slot":{"x":1.5,"y":2,"width":3,"height":4,"maxH":5},"content":{"width":1e20,"height":4}})",false, false },
        { R"({"slot":[1,2,3,4],"content":"600x400"})",                                                    false, false },
        { R"({"slot":null,"content":null})",                                                              false, false },
    };

    for (const auto& row : rows)
    {
        const auto reply = parsePageReply (row.json);
        ASSERT_TRUE (reply.has_value()) << row.json;
        EXPECT_EQ (reply->slot.has_value(), row.hasSlot) << row.json;
        EXPECT_EQ (reply->content.has_value(), row.hasContent) << row.json;
    }

    const auto reply = parsePageReply (R"({"slot":{"x":1,"y":2,"width":3,"height":4,"maxH":5}})");
    EXPECT_EQ (reply->slot->x + reply->slot->y * 10 + reply->slot->width * 100 + reply->slot->height * 1000 + reply->slot->maxH * 10000, 54321);
}

TEST (PageReply, ContentSizeWithinTheMinimumAndTheCap)
{
    const WindowCap cap { 1420, 815 };

    struct Row { ContentSize asked; ContentSize current; std::optional<ContentSize> expected; };
    const Row rows[] = {
        { { 500, 300 },   { 960, 812 },  ContentSize { 520, 380 } },
        { { 500, 300 },   { 521, 382 },  std::nullopt },                 // within 2 px already
        { { 5000, 5000 }, { 960, 812 },  ContentSize { 1420, 815 } },    // the cap
        { { 1000, 700 },  { 998, 702 },  std::nullopt },
        { { 1000, 700 },  { 997, 700 },  ContentSize { 1000, 700 } },    // 3 px off in one direction
        { { 1000, 700 },  { 1000, 703 }, ContentSize { 1000, 700 } },
        { { 0, 700 },     { 960, 812 },  std::nullopt },
        { { 700, -1 },    { 960, 812 },  std::nullopt },
        { { 2147483647, 2147483647 }, { -2147483647, 0 }, ContentSize { 1420, 815 } },
    };

    for (const auto& row : rows)
    {
        const auto got = contentSizeToApply (row.asked, cap, row.current);
        ASSERT_EQ (got.has_value(), row.expected.has_value()) << row.asked.width << "x" << row.asked.height;
        if (got.has_value())
        {
            EXPECT_EQ (got->width, row.expected->width);
            EXPECT_EQ (got->height, row.expected->height);
        }
    }
}

TEST (PageReply, HostedEditorRectangle)
{
    const SlotRect area { 10, 20, 300, 200, 0 };

    struct Row { bool hosted; std::optional<SlotRect> reported; bool acts; int fit; const char* layOut; };
    const Row rows[] = {
        { false, SlotRect { 0, 0, 400, 300, 500 },   false, 0,   "" },                 // no hosted editor: ignored
        { true,  std::nullopt,                       false, 0,   "" },
        { true,  SlotRect { 10, 20, 300, 200, 250 }, true,  250, "" },                 // same place: fit only
        { true,  SlotRect { 0, 0, 0, 0, 300 },       true,  300, "" },                 // no area: still fits
        { true,  SlotRect { 10, 20, 0, 200, 300 },   true,  300, "" },
        { true,  SlotRect { 10, 21, 300, 200, 9 },   true,  9,   "10 21 300 200" },
    };

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        const auto action = slotRectAction (row.hosted, row.reported, area);
        ASSERT_EQ (action.has_value(), row.acts) << "row " << i;
        if (action.has_value())
        {
            EXPECT_EQ (action->fitMaxH, row.fit) << "row " << i;
            const auto& r = action->layOutTo;
            EXPECT_EQ (r ? juce::String (r->x) + " " + juce::String (r->y) + " " + juce::String (r->width) + " " + juce::String (r->height)
                         : juce::String(), juce::String (row.layOut)) << "row " << i;
        }
    }
}
