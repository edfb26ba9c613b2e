/*
 * Checks the roll history: three newest-first lists of plug-in keys, makers and families, how
 * remember updates them, how they go to and from XML, and how recordRollHistory keeps the
 * in-memory copy and the per-user file in step. remember moves an entry to the front, drops every
 * older copy and trims the list; recordRollHistory derives key, maker and family from a
 * description, updates the current history and rewrites the whole file. The file tests prepare or
 * block the file at rollHistoryFile and read back through currentRollHistory.
 */
#include "roll/History.h"

#include "core/UserFiles.h"
#include "HistoryBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using tesk::roll::Family;
using tesk::roll::History;

namespace
{
using tesk::test::makeHistory;

// Comma-joins a list so a whole list compares as one string; an empty list gives an empty string.
juce::String joined (const juce::StringArray& list) { return list.joinIntoString (","); }

// A fatal ASSERT in this void helper returns only from the helper, not from the calling test.
void writeHistoryFile (const juce::String& text)
{
    const auto file = tesk::roll::rollHistoryFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

juce::PluginDescription describe (const juce::String& name, const juce::String& maker,
                                  const juce::String& category, const juce::String& file)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.category = category;
    d.fileOrIdentifier = file;
    return d;
}
}

TEST (RollHistory, Remember)
{
    struct Case
    {
        const char* row;
        History before;
        const char* key;
        const char* maker;
        Family family;
        int capacity;
        const char* plugins;
        const char* makers;
        const char* families;
    };

    // Keys compare with case, capacity below 1 keeps one entry, makers and families keep three, an
    // empty key or maker leaves its list alone while the family is always recorded, and an
    // out-of-range family is stored as "other". Only a list that is recorded into is trimmed: with
    // capacity 3, plugins a to f and key a give a,b,c, while an empty maker leaves four makers in
    // place.
    const Case cases[] = {
        { "first entry", {}, "k1", "acme", Family::reverb, 4, "k1", "acme", "reverb" },
        { "repeat moves to front",
          makeHistory ({ "k2", "k1", "k3" }, { "b", "acme", "c" }, { "delay", "reverb", "eq" }),
          "k1", "acme", Family::reverb, 4, "k1,k2,k3", "acme,b,c", "reverb,delay,eq" },
        { "duplicates in the list all go",
          makeHistory ({ "k1", "k2", "k1" }, {}, {}), "k1", "", Family::eq, 4, "k1,k2", "", "eq" },
        { "key compared with case",
          makeHistory ({ "K1" }, {}, {}), "k1", "", Family::eq, 4, "k1,K1", "", "eq" },
        { "capacity trims the oldest",
          makeHistory ({ "a", "b", "c", "d" }, {}, {}), "e", "", Family::eq, 4, "e,a,b,c", "", "eq" },
        { "capacity below 1 keeps one",
          makeHistory ({ "a", "b" }, {}, {}), "e", "", Family::eq, 0, "e", "", "eq" },
        { "empty key and maker leave their lists",
          makeHistory ({ "a" }, { "m" }, {}), "", "", Family::pitch, 4, "a", "m", "pitch" },
        { "makers and families keep three",
          makeHistory ({}, { "a", "b", "c" }, { "eq", "pitch", "delay" }),
          "k", "d", Family::reverb, 4, "k", "d,a,b", "reverb,eq,pitch" },
        { "family out of range is other",
          {}, "k", "", (Family) 99, 4, "k", "", "other" },
        { "long list from a file is trimmed by the next recording",
          makeHistory ({ "a", "b", "c", "d", "e", "f" }, { "1", "2", "3", "4" }, { "eq", "a", "b", "c" }),
          "a", "5", Family::eq, 3, "a,b,c", "5,1,2", "eq,a,b" },
        { "an empty maker leaves a long list as it is",
          makeHistory ({}, { "1", "2", "3", "4" }, {}), "k", "", Family::eq, 3, "k", "1,2,3,4", "eq" },
    };

    for (auto& c : cases)
    {
        auto h = c.before;
        h.remember (c.key, c.maker, c.family, c.capacity);
        EXPECT_EQ (joined (h.plugins), c.plugins) << c.row;
        EXPECT_EQ (joined (h.makers), c.makers) << c.row;
        EXPECT_EQ (joined (h.families), c.families) << c.row;
    }
}

TEST (RollHistory, CapacityFromRollableTypes)
{
    // The type count is divided by 4 and held between 4 and 40: 19 gives 4, 20 gives 5, 159 gives
    // 39, and anything from 160 up gives 40.
    const std::pair<int, int> cases[] = {
        { 0, 4 }, { 15, 4 }, { 16, 4 }, { 19, 4 }, { 20, 5 }, { 100, 25 },
        { 159, 39 }, { 160, 40 }, { 1000, 40 },
    };

    for (auto [types, capacity] : cases)
        EXPECT_EQ (tesk::roll::historyCapacityFor (types), capacity) << types;
}

TEST (RollHistory, FileFormIsExact)
{
    const auto h = makeHistory ({ "/v/a.vst3|a", "/v/b.vst3|b" }, { "acme" }, {});

    // CRLF line ends, version 1, each list as one element with its entries joined by CRLF, and an
    // empty list still written as an open and close pair.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<TESKROLLHISTORY version=\"1\">\r\n"
        "  <PLUGINS>/v/a.vst3|a\r\n/v/b.vst3|b</PLUGINS>\r\n"
        "  <MAKERS>acme</MAKERS>\r\n"
        "  <FAMILIES></FAMILIES>\r\n"
        "</TESKROLLHISTORY>\r\n";

    EXPECT_EQ (tesk::roll::historyToXml (h)->toString(), expected);

    const auto back = tesk::roll::historyFromXml (*juce::parseXML (expected));
    EXPECT_EQ (back.plugins, h.plugins);
    EXPECT_EQ (back.makers, h.makers);
    EXPECT_EQ (back.families, h.families);
}

TEST (RollHistory, LoadingTolerates)
{
    struct Case { const char* row; const char* xml; const char* plugins; const char* makers; const char* families; };
    // Loading splits on LF, CRLF or CR, trims each line and drops blank ones, matches the root tag
    // ignoring case, ignores the version, and keeps more than three makers as read; any other root
    // gives an empty history.
    const Case cases[] = {
        { "blank and padded lines",
          "<TESKROLLHISTORY version=\"1\"><PLUGINS>\n  a  \r\n\r\n   \rb\n</PLUGINS>"
          "<MAKERS> m </MAKERS><FAMILIES>eq\ndelay</FAMILIES></TESKROLLHISTORY>",
          "a,b", "m", "eq,delay" },
        { "other version, root tag in another case",
          "<teskRollHistory version=\"7\"><PLUGINS>a</PLUGINS><FAMILIES>eq</FAMILIES></teskRollHistory>",
          "a", "", "eq" },
        { "another root", "<OTHER><PLUGINS>a</PLUGINS></OTHER>", "", "", "" },
        { "missing lists", "<TESKROLLHISTORY><MAKERS>x\ny\nz\nw</MAKERS></TESKROLLHISTORY>",
          "", "x,y,z,w", "" },
        { "empty elements", "<TESKROLLHISTORY><PLUGINS/><MAKERS></MAKERS></TESKROLLHISTORY>", "", "", "" },
    };

    for (auto& c : cases)
    {
        const auto xml = juce::parseXML (juce::String (c.xml));
        ASSERT_NE (xml, nullptr) << c.row;
        const auto h = tesk::roll::historyFromXml (*xml);
        EXPECT_EQ (joined (h.plugins), c.plugins) << c.row;
        EXPECT_EQ (joined (h.makers), c.makers) << c.row;
        EXPECT_EQ (joined (h.families), c.families) << c.row;
    }
}

TEST (RollHistory, FiftyEntriesFromTheFileStayUntilTheNextRecording)
{
    juce::StringArray lines;
    for (int i = 0; i < 50; ++i)
        lines.add ("/v/p" + juce::String (i) + ".vst3|p");

    writeHistoryFile ("<TESKROLLHISTORY><PLUGINS>" + lines.joinIntoString ("\r\n")
                      + "</PLUGINS></TESKROLLHISTORY>");

    // Loading does not trim, so all fifty are kept.
    EXPECT_EQ (tesk::roll::currentRollHistory().plugins.size(), 50);

    // No cached types here, so the recording's capacity is 4.
    tesk::roll::recordRollHistory (describe ("P", "", "Fx", "/v/p3.vst3"));
    // The key is the file path and lower-cased name; p3 moves to the front and the list is cut to
    // 4, leaving p0 to p2 behind it.
    EXPECT_EQ (joined (tesk::roll::currentRollHistory().plugins),
               "/v/p3.vst3|p,/v/p0.vst3|p,/v/p1.vst3|p,/v/p2.vst3|p");
}

TEST (RollHistory, RecordingWritesTheWholeHistory)
{
    // The test expects to start with no history file and an empty history.
    EXPECT_FALSE (tesk::roll::rollHistoryFile().exists());
    EXPECT_TRUE (tesk::roll::currentRollHistory().plugins.isEmpty());

    // The maker is trimmed and lower-cased, a blank maker is not recorded, and the third call
    // moves Deep Verb and reverb back to the front, so two plug-ins and one maker remain.
    tesk::roll::recordRollHistory (describe ("Deep Verb", " ACME Audio ", "Fx|Reverb", "/v/Deep.vst3"));
    tesk::roll::recordRollHistory (describe ("Crusher", "   ", "Fx", "/v/Crush.vst3"));
    tesk::roll::recordRollHistory (describe ("Deep Verb", "Acme Audio", "Fx|Reverb", "/v/Deep.vst3"));

    const auto h = tesk::roll::currentRollHistory();
    EXPECT_EQ (joined (h.plugins), "/v/deep.vst3|deep verb,/v/crush.vst3|crusher");
    EXPECT_EQ (joined (h.makers), "acme audio");
    EXPECT_EQ (joined (h.families), "reverb,distortion");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (tesk::roll::rollHistoryFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<TESKROLLHISTORY version=\"1\">\r\n"
               "  <PLUGINS>/v/deep.vst3|deep verb\r\n/v/crush.vst3|crusher</PLUGINS>\r\n"
               "  <MAKERS>acme audio</MAKERS>\r\n"
               "  <FAMILIES>reverb\r\ndistortion</FAMILIES>\r\n"
               "</TESKROLLHISTORY>\r\n");
    // 0xEF would be the first byte of a UTF-8 byte-order mark.
    EXPECT_NE ((unsigned char) bytes[0], 0xef);    // no byte-order mark
}

TEST (RollHistory, BrokenFileStartsEmptyAndIsReplaced)
{
    // Unparseable text gives an empty history rather than a failure, and the next recording
    // replaces the file.
    writeHistoryFile ("this is not <xml");
    EXPECT_TRUE (tesk::roll::currentRollHistory().plugins.isEmpty());

    tesk::roll::recordRollHistory (describe ("Echo", "Acme", "Fx", "/v/E.vst3"));
    const auto reread = tesk::roll::historyFromXml (*juce::parseXML (tesk::roll::rollHistoryFile()));
    EXPECT_EQ (joined (reread.plugins), "/v/e.vst3|echo");
}

TEST (RollHistory, FailedWriteIsLoggedAndKeptInMemory)
{
    // A plain file where the per-user folder should be: the folder cannot be made.
    const auto folder = pluginCacheFile().getParentDirectory();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    tesk::test::LogCapture log;
    tesk::roll::recordRollHistory (describe ("Echo", "Acme", "Fx", "/v/E.vst3"));
    tesk::roll::recordRollHistory (describe ("Flanger", "Acme", "Fx", "/v/F.vst3"));

    // The line names the history file and the failing step; it appears once per failed write, so
    // two recordings give two lines.
    const auto line = "roll: could not write " + tesk::roll::rollHistoryFile().getFullPathName()
                    + " - creating a temporary file failed: Not a directory; nothing was written";
    int lines = 0;
    for (auto& message : log.messages())
        lines += message == line ? 1 : 0;

    EXPECT_EQ (lines, 2);
    // A failed write does not undo the in-memory update: both recordings stay, newest first.
    EXPECT_EQ (joined (tesk::roll::currentRollHistory().plugins), "/v/f.vst3|flanger,/v/e.vst3|echo");
}
