// Reading the page's reply: the twenty commands, hostile values, the rectangle and the size.

#include "core/SafeJson.h"
#include "editor/PageReply.h"

#include <gtest/gtest.h>

using namespace tesk::editor;
using T = PageCommandType;

namespace
{
// Wraps one command in a full reply, with slot and content set to null. It returns the command
// only when exactly one survived parsing, so a skipped command shows up as nullopt.
std::optional<PageCommand> onlyCommandOf (const juce::String& commandJson)
{
    const auto reply = parsePageReply ("{\"cmds\":[" + commandJson + "],\"slot\":null,\"content\":null}");
    if (! reply.has_value() || reply->commands.size() != 1)
        return {};
    return reply->commands.front();
}

// Builds an expected command with every field at its default except the type and slot. The
// overload below edits further fields through a lambda.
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

// Flattens every field of a command into one string. EXPECT_EQ then shows the whole difference at
// once, and a skipped command reads "(skipped)". The bool "on" prints as 0 or 1.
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
    // An expected value of nullopt means the parser must skip that command.
    struct Row { const char* json; std::optional<PageCommand> expected; };
    // Worked numbers: 123456789012345678901234567890e-25 is 12345.678…, cut to 12345.
    // 1e-9999999999 underflows to 0 for lo, while 20000000000000000000000e-19 is exactly 2000 for
    // hi. 2147483647 and -2147483648 are the int limits and pass. 2147483648 and 4294967297 do not
    // fit and skip the command. -2147483648.9 cuts toward zero to the limit, but 2147483648.5 does
    // not fit. A dir of 1e-300 cuts to 0.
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

        // Numbers that are not finite or do not fit their type skip the command rather than
        // being converted; a fraction is cut off where an integer is meant.
        { R"({"type":"roll","slot":1e20})",                        std::nullopt },
        { R"({"type":"roll","slot":100000000000000000000})",      std::nullopt },   // JSON.stringify(1e20)
        { R"({"type":"roll","slot":-100000000000000000000000})",  std::nullopt },
        { R"({"type":"roll","slot":1e9999999999})",                std::nullopt },   // exponent past an int
        { R"({"type":"roll","slot":123456789012345678901234567890e-25})", command (T::roll, 12345) },  // 12345.67…
        { R"({"type":"bands","slot":1,"lo":1e-9999999999,"hi":20000000000000000000000e-19,"mask":7,"slope":24})",
                                                                   command (T::bands, 1, [] (auto& c) { c.hi = 2000.0f; c.mask = 7; c.slope = 24; }) },
        { R"({"type":"roll","slot":4294967297})",                  std::nullopt },
        { R"({"type":"roll","slot":2147483648})",                  std::nullopt },
        { R"({"type":"roll","slot":2147483647})",                  command (T::roll, 2147483647) },
        { R"({"type":"roll","slot":-2147483648})",                 command (T::roll, -2147483648) },
        { R"({"type":"roll","slot":1.5})",                         command (T::roll, 1) },
        { R"({"type":"roll","slot":-2147483648.9})",               command (T::roll, -2147483648) },
        { R"({"type":"roll","slot":2147483648.5})",                std::nullopt },
        { R"({"type":"roll","slot":2.0})",                         command (T::roll, 2) },
        { R"({"type":"roll","slot":true})",                        command (T::roll, 1) },
        { R"({"type":"remove","slot":{"valueOf":1}})",             std::nullopt },
        { R"({"type":"pick","index":1e300,"listVersion":1})",      std::nullopt },
        { R"({"type":"pick","index":0,"listVersion":-9223372036854775809})", std::nullopt },
        { R"({"type":"move","slot":1,"dir":1e-300})",              command (T::move, 1) },
        { R"({"type":"bypass","slot":1,"on":1e400})",              std::nullopt },     // infinite
        { R"({"type":"bands","slot":1,"lo":1e39,"hi":2000,"mask":7,"slope":24})", std::nullopt },  // beyond a float
        { R"({"type":"bands","slot":1,"lo":100,"hi":2000,"mask":7.5,"slope":24})",
                                                                   command (T::bands, 1, [] (auto& c) { c.lo = 100.0f; c.hi = 2000.0f; c.mask = 7; c.slope = 24; }) },
        { R"({"type":"solo","slot":1,"band":99999999999})",        std::nullopt },
        { R"({"type":"bypass","slot":1,"on":{"a":1}})",            std::nullopt },
        { R"({"type":"savePreset","name":{"x":1}})",               std::nullopt },
        { R"({"type":"savePreset","name":["x"]})",                 std::nullopt },

        // Values given as another kind are converted as the framework converts them.
        { R"({"type":"bypass","slot":2,"on":1})",                  command (T::bypass, 2, [] (auto& c) { c.on = true; }) },
        { R"({"type":"match","on":0})",                            command (T::match) },
        { R"({"type":"match","on":"1"})",                          command (T::match, 0, [] (auto& c) { c.on = true; }) },
        { R"({"type":"match","on":"true"})",                       command (T::match, 0, [] (auto& c) { c.on = true; }) },
        { R"({"type":"match","on":"yes"})",                        command (T::match, 0, [] (auto& c) { c.on = true; }) },
        { R"({"type":"match","on":"0"})",                          command (T::match) },
        { R"({"type":"match","on":"off"})",                        command (T::match) },
        { R"({"type":"match","on":"99999999999999999999999"})",    command (T::match, 0, [] (auto& c) { c.on = true; }) },
        { R"({"type":"match","on":0.5})",                          command (T::match, 0, [] (auto& c) { c.on = true; }) },
        { R"({"type":"roll","slot":"3"})",                         command (T::roll, 3) },
        { R"({"type":"roll","slot":" -12abc"})",                   command (T::roll, -12) },
        { R"({"type":"roll","slot":"abc"})",                       command (T::roll, 0) },
        { R"({"type":"roll","slot":"4.9"})",                       command (T::roll, 4) },
        { R"({"type":"roll","slot":"2147483648"})",                std::nullopt },
        { R"({"type":"roll","slot":"99999999999999999999999"})",   std::nullopt },
        { R"({"type":"bands","slot":"1","lo":"150.5","hi":"3e3","mask":"5","slope":"12"})",
                                                                   command (T::bands, 1, [] (auto& c) { c.lo = 150.5f; c.hi = 3000.0f; c.mask = 5; c.slope = 12; }) },
        { R"({"type":"bands","slot":1,"lo":"1e39","hi":2000})",    std::nullopt },
        { R"({"type":"bands","slot":1,"lo":"nan","hi":2000})",     std::nullopt },
        { R"({"type":"bands","slot":1,"lo":100,"hi":"-inf"})",     std::nullopt },
        { R"({"type":"bands","slot":1,"lo":-1e30,"hi":3.4e38,"mask":7,"slope":24})",   // held to the splitter's range later
                                                                   command (T::bands, 1, [] (auto& c) { c.lo = -1e30f; c.hi = 3.4e38f; c.mask = 7; c.slope = 24; }) },
        { R"({"type":"savePreset","name":2024})",                  command (T::savePreset, 0, [] (auto& c) { c.text = "2024"; }) },
        { R"({"type":"savePreset","name":-7.25})",                 command (T::savePreset, 0, [] (auto& c) { c.text = "-7.25"; }) },
        { R"({"type":"savePreset","name":true})",                  command (T::savePreset, 0, [] (auto& c) { c.text = "1"; }) },
        { R"({"type":"removeScanFolder","path":42})",              command (T::removeScanFolder, 0, [] (auto& c) { c.text = "42"; }) },

        // Texts: a character no text may hold, whole and half surrogate pairs, an escaped backslash.
        { R"({"type":"savePreset","name":"a\u0000b"})",            std::nullopt },
        { R"({"type":"savePreset","name":"a\ud800b"})",            std::nullopt },
        { R"({"type":"savePreset","name":"a\udc00\ud800"})",       std::nullopt },
        { R"({"type":"savePreset","name":"a\ud83c\udfb8"})",       command (T::savePreset, 0, [] (auto& c) { c.text = juce::String::fromUTF8 ("a\xf0\x9f\x8e\xb8"); }) },
        { R"({"type":"savePreset","name":"a\u00e9\\u0000"})",      command (T::savePreset, 0, [] (auto& c) { c.text = juce::String::fromUTF8 ("a\xc3\xa9\\u0000"); }) },
    };

    // Each row is parsed alone, so one row's outcome cannot affect another.
    for (const auto& row : rows)
    {
        const auto got = onlyCommandOf (row.json);
        EXPECT_EQ (describe (got), describe (row.expected)) << row.json;
    }
}

TEST (PageReply, CommandsKeepTheirOrderAndABadOneDoesNotStopTheRest)
{
    // The 7 is not an object, "nope" is not a command, and slot 1e99 does not fit an int. Those
    // three are dropped and the other three keep their original order.
    const auto reply = parsePageReply (R"({"cmds":[{"type":"roll","slot":0},7,{"type":"nope"},{"type":"remove","slot":1e99},
                                        {"type":"bypass","slot":2,"on":true},{"type":"recalibrate"}]})");
    ASSERT_TRUE (reply.has_value());
    // hadCommands is true because the cmds array was not empty, even though some entries were
    // dropped.
    EXPECT_TRUE (reply->hadCommands);
    ASSERT_EQ (reply->commands.size(), 3u);
    EXPECT_EQ (reply->commands[0].type, T::roll);
    EXPECT_EQ (reply->commands[1].type, T::bypass);
    EXPECT_EQ (reply->commands[2].type, T::recalibrate);
}

TEST (PageReply, WhatIsNotAReplyIsIgnored)
{
    // "parsed" is whether any reply comes back. "hadCommands" is whether "cmds" held a non-empty
    // array, whether or not anything in it was usable.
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
        // Text that is not a JSON object gives no reply. An object whose cmds is missing, empty or
        // not an array gives a reply with hadCommands false.
        const auto reply = parsePageReply (row.payload);
        EXPECT_EQ (reply.has_value(), row.parsed) << row.payload;
        if (reply.has_value())
            EXPECT_EQ (reply->hadCommands, row.hadCommands) << row.payload;
    }
}

TEST (PageReply, NestingTooDeepForTheReaderIsRefusedWhole)
{
    // 100000 nested brackets still yield a reply, but one holding no commands and a single refusal
    // line, rather than a partial reading.
    const auto deep = "{\"cmds\":" + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + "}";
    const auto refused = parsePageReply (deep);
    ASSERT_TRUE (refused.has_value());
    EXPECT_FALSE (refused->hadCommands);
    EXPECT_EQ (refused->refusals.joinIntoString ("|"), "page: refused a reply nested deeper than its reader allows");

    // Twenty levels of nesting inside an unknown field are within the reader's depth. The field is
    // ignored and the roll command is kept.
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

TEST (PageReply, RectangleAndContentSizeAreTruncatedToWholePixelsOrIgnoredWhenANumberDoesNotFit)
{
    struct Row { const char* json; const char* slot; const char* content; const char* refusals; };
    // Worked rows: fractions cut toward zero, so maxH -0.5 becomes 0 and the text "320.4" becomes
    // 320. A content width of 1e20 drops the content size alone, with a refusal line, while the
    // rectangle is kept. A rectangle with a non-numeric "y" is dropped as a whole, and only its
    // first bad field is named. A slot or content that is not an object is ignored without a
    // refusal line.
    const Row rows[] = {
        { R"({"slot":{"x":1,"y":2,"width":3,"height":4,"maxH":5},"content":{"width":600,"height":400}})", "1 2 3 4 5", "600 400", "" },
        { R"({"slot":{"x":1},"content":{}})",                                 "1 0 0 0 0", "0 0", "" },     // missing reads 0
        // What a page's getBoundingClientRect gives under zoom: whole pixels, the fraction cut off.
        { R"({"slot":{"x":20.75,"y":240.5,"width":880.9,"height":"320.4","maxH":-0.5},"content":{"width":1000.6,"height":700.2}})",
                                                                              "20 240 880 320 0", "1000 700", "" },
        { R"({"slot":{"x":1.5,"y":2,"width":3,"height":4,"maxH":5},"content":{"width":1e20,"height":4}})",
                                                                              "1 2 3 4 5", "-",
                                                                              "page: ignored the content size - its \"width\" does not fit an integer" },
        { R"({"slot":{"x":1,"y":{},"width":1e400},"content":{"width":"2147483648"}})", "-", "-",
                                                                              "page: ignored the hosted editor's rectangle - its \"y\" is not a number|"
                                                                              "page: ignored the content size - its \"width\" does not fit an integer" },
        { R"({"slot":[1,2,3,4],"content":"600x400"})",                        "-", "-", "" },
        { R"({"slot":null,"content":null})",                                  "-", "-", "" },
    };

    for (const auto& row : rows)
    {
        const auto reply = parsePageReply (row.json);
        ASSERT_TRUE (reply.has_value()) << row.json;
        const auto& r = reply->slot;
        const auto& c = reply->content;
        // "-" marks an absent rectangle, so a dropped one and a whole one compare as different
        // strings.
        const auto rect = r ? juce::String (r->x) + " " + juce::String (r->y) + " " + juce::String (r->width) + " "
                                + juce::String (r->height) + " " + juce::String (r->maxH)
                            : juce::String ("-");
        EXPECT_EQ (rect, juce::String (row.slot)) << row.json;
        EXPECT_EQ (c ? juce::String (c->width) + " " + juce::String (c->height) : "-", juce::String (row.content)) << row.json;
        EXPECT_EQ (reply->refusals.joinIntoString ("|"), juce::String (row.refusals)) << row.json;
    }
}

TEST (PageReply, ARefusedValueCostsItsCommandAloneWithOneLineNamingIt)
{
    // Seven commands: savePreset, bands and pick are refused, each with its own line. "nope" is an
    // unknown type and is dropped with no line even though its slot does not fit. bands names only
    // "lo", though "hi" is bad too. The text slot "1" of bypass is converted, so bypass is kept.
    const auto reply = parsePageReply (R"({"cmds":[{"type":"savePreset","name":"a\u0000b"},{"type":"roll","slot":2},)"
                                       R"({"type":"bands","slot":1,"lo":1e39,"hi":"nan"},{"type":"bypass","slot":"1","on":1},)"
                                       R"({"type":"nope","slot":1e400},{"type":"pick","index":[1]},{"type":"move","slot":1,"dir":-1}]})");
    ASSERT_TRUE (reply.has_value());

    juce::StringArray kept;
    for (auto& c : reply->commands)
        kept.add (pageCommandName (c.type));

    EXPECT_EQ (kept.joinIntoString (","), "roll,bypass,move");
    EXPECT_EQ (reply->refusals.joinIntoString ("\n"),
               "page: skipped a \"savePreset\" command - its \"name\" holds a character no text may hold\n"
               "page: skipped a \"bands\" command - its \"lo\" does not fit a float\n"
               "page: skipped a \"pick\" command - its \"index\" is not a number");
}

TEST (PageReply, TextsLongerThanTheirLimitAreRefused)
{
    const auto nameOf = [] (const juce::String& name)
    {
        return "{\"cmds\":[{\"type\":\"savePreset\",\"name\":\"" + name + "\"}]}";
    };
    // Used to show that the name limit counts UTF-8 bytes, not characters.
    const auto note = juce::String::fromUTF8 ("\xe2\x99\xab");      // three bytes in UTF-8

    struct Row { juce::String json; bool taken; };
    // Names are limited to 255 bytes: 85 notes make 255 bytes and pass, 86 make 258 and fail.
    // Paths are limited to 4096 characters: "/" plus 4095 passes, "/" plus 4096 fails. The reply
    // of 1024 × 1024 − 64 name characters plus 42 characters of wrapping stays under 1048576
    // bytes, so the name limit refuses it rather than the size limit.
    const Row rows[] = {
        { nameOf (juce::String::repeatedString ("n", 255)),                   true },
        { nameOf (juce::String::repeatedString ("n", 256)),                   false },
        { nameOf (juce::String::repeatedString (note, 85)),                   true },     // 255 bytes
        { nameOf (juce::String::repeatedString (note, 86)),                   false },    // 86 characters, 258 bytes
        { nameOf (juce::String::repeatedString ("n", 1024 * 1024 - 64)),      false },
        { "{\"cmds\":[{\"type\":\"removeScanFolder\",\"path\":\"/" + juce::String::repeatedString ("p", 4095) + "\"}]}", true },
        { "{\"cmds\":[{\"type\":\"removeScanFolder\",\"path\":\"/" + juce::String::repeatedString ("p", 4096) + "\"}]}", false },
    };

    // A taken row yields one command and no refusal. A refused row yields no command and exactly
    // one refusal line, saying the text is longer than its limit.
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto reply = parsePageReply (rows[i].json);
        ASSERT_TRUE (reply.has_value()) << "row " << i;
        EXPECT_EQ (reply->commands.size(), rows[i].taken ? 1u : 0u) << "row " << i;
        EXPECT_EQ (reply->refusals.size(), rows[i].taken ? 0 : 1) << "row " << i;
        if (! rows[i].taken)
            EXPECT_TRUE (reply->refusals[0].contains ("is longer than")) << reply->refusals[0];
    }
}

TEST (PageReply, AReplyBeyondItsLimitsIsRefusedAtOnceWithOneLine)
{
    const juce::String roll = "{\"type\":\"roll\"},";
    // Repeats the roll object n times and drops the trailing comma so the array stays valid JSON.
    const auto commands = [&] (int n) { return "{\"cmds\":[" + juce::String::repeatedString (roll, n).dropLastCharacters (1) + "]}"; };

    // Ten megabytes in one preset name: refused before anything is read.
    const auto huge = parsePageReply ("{\"cmds\":[{\"type\":\"savePreset\",\"name\":\""
                                      + juce::String::repeatedString ("x", 10 * 1024 * 1024) + "\"}]}");
    // Ten megabytes is far over the 1048576-byte limit, so the whole reply is refused before it is
    // read, with one line and no commands.
    ASSERT_TRUE (huge.has_value());
    EXPECT_TRUE (huge->commands.empty());
    EXPECT_EQ (huge->refusals.joinIntoString ("|"), "page: refused a reply larger than 1048576 bytes");

    // Many fields: the framework's reader would take time by the square of their number.
    const auto fields = parsePageReply ("{\"cmds\":[{\"type\":\"roll\"," + juce::String::repeatedString ("\"k\":0,", 9000) + "\"z\":1}]}");
    ASSERT_TRUE (fields.has_value());
    EXPECT_TRUE (fields->commands.empty());
    EXPECT_EQ (fields->refusals.joinIntoString ("|"), "page: refused a reply of more than 8192 fields");

    const auto many = parsePageReply (commands (300));
    ASSERT_TRUE (many.has_value());
    // 300 commands keep the first 256, and a single line counts the 44 skipped.
    EXPECT_EQ (many->commands.size(), 256u);
    EXPECT_EQ (many->refusals.joinIntoString ("|"), "page: skipped 44 command(s) beyond the first 256 of one reply");

    // Exactly 256 commands is within the limit, so there is no refusal line.
    EXPECT_EQ (parsePageReply (commands (256))->refusals.size(), 0);
}

TEST (SafeJson, LongTextsAndNumbersAreReadWhole)
{
    // Ten megabytes of text and of digits, read in one linear pass (a pass that appended one
    // character at a time to a juce::String took minutes here).
    const auto longText = juce::String::repeatedString ("ab\\\"", 2 * 1024 * 1024);
    // Each repeat of a, b, backslash, quote decodes to a, b, quote, so 2 × 1024 × 1024 repeats
    // give 3 × 2 × 1024 × 1024 characters. Ten million digits overflow a double to infinity
    // instead of failing the read.
    const auto text = tesk::parseJsonSafely ("{\"t\":\"" + longText + "\",\"n\":" + juce::String::repeatedString ("7", 10 * 1024 * 1024) + "}");
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ ((*text)["t"].toString().length(), 3 * 2 * 1024 * 1024);
    EXPECT_TRUE (std::isinf ((double) (*text)["n"]));

    // Outside the page's reply a NUL still refuses the text, as the framework's reader does.
    EXPECT_FALSE (tesk::parseJsonSafely (R"({"a":"x\u0000"})").has_value());
    // With these options, the NUL is kept as badCharacterMark instead of refusing the text.
    EXPECT_EQ (tesk::readJsonSafely (R"({"a":"x\u0000"})", { 10, true }).value->getProperty ("a", {}).toString(),
               juce::String ("x") + juce::String::charToString (tesk::badCharacterMark));
}

TEST (PageReply, ContentSizeWithinTheMinimumAndTheCap)
{
    // Content sizes are capped at 1420 × 815.
    const WindowCap cap { 1420, 815 };

    struct Row { ContentSize asked; ContentSize current; std::optional<ContentSize> expected; };
    // Worked rows: asking 500 × 300 gives the minimum, 520 × 380. The "within 2 px" test compares
    // that clamped size, not the asked one, with the current size: 521 × 382 is 1 and 2 px off, so
    // nothing is applied. A size of zero or less in either direction applies nothing. Any size
    // above the cap is cut to it, whatever the current size.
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
    // The reported rectangle's maxH never decides whether to lay out again. Only x, y, width and
    // height are compared with this area, so its own maxH of 0 does not matter.
    const SlotRect area { 10, 20, 300, 200, 0 };

    struct Row { bool hosted; std::optional<SlotRect> reported; bool acts; int fit; const char* layOut; };
    // Without a hosted editor or a report, nothing happens. A report at the same place, or one
    // with no width or height, only refits to its maxH. A report that has moved (y 21 instead of
    // 20) lays the editor out there and also refits.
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
        // The action holds the maxH to fit and, only when the editor must move or resize, the
        // rectangle to lay it out to.
        const auto action = slotRectAction (row.hosted, row.reported, area);
        ASSERT_EQ (action.has_value(), row.acts) << "row " << i;
        if (action.has_value())
        {
            EXPECT_EQ (action->fitMaxH, row.fit) << "row " << i;
            const auto& r = action->layOutTo;
            // An empty expected string means no layOutTo rectangle was given.
            EXPECT_EQ (r ? juce::String (r->x) + " " + juce::String (r->y) + " " + juce::String (r->width) + " " + juce::String (r->height)
                         : juce::String(), juce::String (row.layOut)) << "row " << i;
        }
    }
}
