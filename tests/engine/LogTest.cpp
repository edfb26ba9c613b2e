/*
 * Checks teskLog end to end. It covers the shape of each line (time, thread tag, text, CR LF, no
 * byte-order mark), that lines from concurrent threads stay whole and in time order, and how
 * TESK_LOG_FILE picks the file. It also covers the fallback to a private folder when that file
 * can't be written, rotation at tesk::logRotationBytes keeping one previous file, and the TESK_LOG
 * switch read once per process. Most checks read the written file, through LogCapture or straight
 * from disk, rather than any in-memory copy.
 */
#include "core/Log.h"
#include "core/UserFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using tesk::test::LogCapture;
using tesk::test::ScopedEnv;

namespace
{
    // Time as HH:MM:SS.mmm, a space, then a four-character thread tag in brackets ("msg " padded,
    // or "work"), then the text.
    const std::regex lineShape (R"(^\d\d:\d\d:\d\d\.\d{3} \[(msg |work)\] .*$)");

    // Splits on LF only, so each line keeps its CR for the tests to see. Passing false drops only
    // truly empty tokens, such as the one after the final newline, so a line holding just a CR
    // would still count.
    juce::StringArray physicalLines (const juce::File& file)
    {
        juce::StringArray lines;
        lines.addTokens (file.loadFileAsString(), "\n", {});
        lines.removeEmptyStrings (false);
        return lines;
    }

    class LogThread final : public juce::Thread
    {
    public:
        explicit LogThread (int n) : juce::Thread ("writer " + juce::String (n)), index (n) {}

        // 200 lines per writer, each with a fixed 64-character tail, so a torn or mixed line fails
        // the whole-line match below.
        void run() override
        {
            for (int i = 0; i < 200; ++i)
                teskLog ("writer " + juce::String (index) + " line " + juce::String (i)
                         + " " + juce::String::repeatedString ("x", 64));
        }

        int index;
    };
}

TEST (Log, LinesHaveTimeTagTextAndCrLf)
{
    LogCapture log;
    teskLog ("tesk: from the message thread");

    struct Worker final : juce::Thread
    {
        Worker() : juce::Thread ("worker") {}
        void run() override { teskLog ("scan: from a worker"); }
    } worker;
    worker.startThread();
    // Waits for run to finish, so the worker's line is in the file before it is read.
    worker.stopThread (5000);

    const auto bytes = log.text();
    ASSERT_TRUE (bytes.isNotEmpty());
    EXPECT_FALSE (bytes.startsWithChar ((juce::juce_wchar) 0xfeff));
    // 0xEF is the first byte of a UTF-8 byte-order mark, so the raw file start is checked as well
    // as the decoded text.
    EXPECT_NE ((juce::uint8) log.file().loadFileAsString().toRawUTF8()[0], 0xef) << "no byte-order mark";

    const auto lines = physicalLines (log.file());
    ASSERT_EQ (lines.size(), 2);

    for (auto& line : lines)
    {
        EXPECT_TRUE (line.endsWith ("\r")) << line;
        // The CR is trimmed first because the ECMAScript dot in the pattern does not match it.
        EXPECT_TRUE (std::regex_match (line.trimEnd().toStdString(), lineShape)) << line;
    }

    EXPECT_TRUE (lines[0].contains ("[msg ] tesk: from the message thread"));
    EXPECT_TRUE (lines[1].contains ("[work] scan: from a worker"));
}

TEST (Log, LineBreaksInsideTheTextBecomeCrLf)
{
    LogCapture log;
    // A lone LF and a CR LF both come out as CR LF, and the existing CR is not doubled.
    teskLog ("first\nsecond\r\nthird");

    EXPECT_TRUE (log.text().endsWith ("] first\r\nsecond\r\nthird\r\n")) << log.text();
}

TEST (Log, ConcurrentWritersNeverInterleaveAndStayInTimeOrder)
{
    LogCapture log;
    juce::OwnedArray<LogThread> threads;

    for (int i = 0; i < 4; ++i)
        threads.add (new LogThread (i))->startThread();

    for (auto* t : threads)
        t->stopThread (20000);

    const auto lines = physicalLines (log.file());
    // Four writers at 200 lines each give 800 whole lines.
    ASSERT_EQ (lines.size(), 800);

    const std::regex whole (R"(^(\d\d):(\d\d):(\d\d)\.(\d{3}) \[work\] writer \d line \d+ x{64}\r$)");
    int previous = -1;

    for (auto& line : lines)
    {
        std::smatch m;
        const auto text = line.toStdString();
        ASSERT_TRUE (std::regex_match (text, m, whole)) << text;

        // Milliseconds since midnight, for example 01:02:03.004 gives ((1*60+2)*60+3)*1000+4 =
        // 3723004.
        const int ms = ((std::stoi (m[1]) * 60 + std::stoi (m[2])) * 60 + std::stoi (m[3])) * 1000 + std::stoi (m[4]);
        if (previous >= 0 && ms < previous)
            EXPECT_GT (previous - ms, 80000000) << "time went backwards (only midnight may wrap)";
        previous = ms;
    }
}

TEST (Log, FileLocationFromTheEnvironment)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto standard = home.getChildFile (".config/MOLV Tesk/logs/tesk.log");
    const auto absolute = tesk::test::makeTempFolder().getChildFile ("mine.log");

    struct Case { std::optional<juce::String> value; juce::File expected; };
    // Unset, empty, blank and relative values all fall back to the standard file; an absolute path
    // is used with surrounding spaces trimmed, and a leading "~/" is taken from the home folder.
    const Case cases[] = {
        { std::nullopt,                                  standard },
        { juce::String(),                                standard },
        { juce::String ("   "),                          standard },
        { juce::String ("logs/x.log"),                   standard },
        { absolute.getFullPathName(),                    absolute },
        { "  " + absolute.getFullPathName() + "  ",      absolute },
        { juce::String ("~/x.log"),                      home.getChildFile ("x.log") },
    };

    for (auto& c : cases)
    {
        ScopedEnv env ("TESK_LOG_FILE", c.value);
        EXPECT_EQ (teskLogFile(), c.expected) << c.value.value_or ("(unset)");
    }
}

TEST (Log, FirstLineCreatesThePerUserFolder)
{
    // The per-user folder must not exist yet, so the first line is what creates it.
    ASSERT_FALSE (tesk::userFolder().exists());
    teskLog ("tesk: hello");
    EXPECT_TRUE (tesk::userFolder().getChildFile ("logs/tesk.log").existsAsFile());
}

TEST (Log, UnwritableFileFallsBackToAPrivateFolder)
{
    // A plain file sits where the log's parent folder would have to be, so the configured log can
    // never be created.
    auto blocker = tesk::test::makeTempFolder().getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");
    ScopedEnv env ("TESK_LOG_FILE", blocker.getChildFile ("sub/tesk.log").getFullPathName());

    teskLog ("tesk: goes elsewhere");

    const auto fallback = tesk::fallbackLogFile();
    ASSERT_NE (fallback, juce::File());
    EXPECT_TRUE (fallback.loadFileAsString().endsWith ("] tesk: goes elsewhere\r\n"));

    struct stat info {};
    ASSERT_EQ (::stat (fallback.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    // Only the permission bits are compared: the fallback folder must be readable, writable and
    // searchable by its owner alone, and owned by this user.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, ::getuid());
}

TEST (Log, AFullDiskSendsLinesToTheFallback)
{
    // The device is always full: every write fails after the file opened fine.
    ScopedEnv env ("TESK_LOG_FILE", juce::String ("/dev/full"));

    teskLog ("tesk: nowhere to go");

    const auto fallback = tesk::fallbackLogFile();
    ASSERT_NE (fallback, juce::File());
    EXPECT_TRUE (fallback.loadFileAsString().endsWith ("] tesk: nowhere to go\r\n")) << fallback.loadFileAsString();
}

TEST (Log, AFileAtTheCapIsStartedAfreshKeepingOnePrevious)
{
    LogCapture log;
    // The ".1" file is filled first so that rotation can be seen replacing it.
    const auto previous = log.file().getSiblingFile (log.file().getFileName() + ".1");
    ASSERT_TRUE (previous.replaceWithText ("the oldest lines go"));

    // One line short of the cap: the next line would pass it.
    const auto nearlyFull = juce::String::repeatedString ("x", (int) tesk::logRotationBytes - 10);
    ASSERT_TRUE (log.file().replaceWithText (nearlyFull));

    teskLog ("tesk: first line of the new file");
    teskLog ("tesk: second line");

    // The old ".1" now holds the nearly full file byte for byte, since each x is one byte.
    EXPECT_EQ (previous.getSize(), (juce::int64) nearlyFull.length());
    EXPECT_EQ (log.messages(), juce::StringArray ({ "tesk: first line of the new file", "tesk: second line" }));
    // No ".2" appears: only one previous file is kept.
    EXPECT_FALSE (log.file().getSiblingFile (log.file().getFileName() + ".2").exists());
}

TEST (Log, FallbackFolderOpenToOthersIsRefused)
{
    // The fallback folder's expected place is named after this user's id in the temp folder.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tesk-" + juce::String ((int) ::getuid()));
    ASSERT_TRUE (folder.createDirectory());
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);

    // A fallback folder that others can write to yields an empty file, meaning there is nowhere to
    // log.
    EXPECT_EQ (tesk::fallbackLogFile(), juce::File());
}

TEST (Log, Writability)
{
    auto folder = tesk::test::makeTempFolder();
    auto existing = folder.getChildFile ("a.log");
    existing.replaceWithText ("x");
    auto blocker = folder.getChildFile ("file");
    blocker.replaceWithText ("x");

    // An existing file counts as writable, and so does a path whose missing folders can still be
    // created. A path under a plain file does not, and neither does a folder.
    EXPECT_TRUE (tesk::isLogWritable (existing));
    EXPECT_TRUE (tesk::isLogWritable (folder.getChildFile ("new/deeper/b.log")));
    EXPECT_FALSE (tesk::isLogWritable (blocker.getChildFile ("c.log")));
    EXPECT_FALSE (tesk::isLogWritable (folder)) << "a folder is not a log file";
}

//==============================================================================
// TESK_LOG is read once per process: one process per row.
struct LogSwitchCase { const char* name; const char* value; bool enabled; };

class LogSwitch : public testing::TestWithParam<LogSwitchCase> {};

TEST_P (LogSwitch, DecidesOnceWhetherAnythingIsWritten)
{
    const auto& c = GetParam();
    // A null value in the row leaves TESK_LOG unset.
    ScopedEnv env ("TESK_LOG", c.value == nullptr ? std::nullopt : std::optional<juce::String> (c.value));

    // Catch anything written to standard error: log lines go to the file alone.
    auto errFile = tesk::test::makeTempFolder().getChildFile ("stderr.txt");
    // Standard error is flushed, its descriptor saved, and descriptor 2 pointed at a file, so
    // anything the log echoes to the terminal lands there.
    fflush (stderr);
    const int saved = ::dup (2);
    FILE* redirected = std::fopen (errFile.getFullPathName().toRawUTF8(), "w");
    ::dup2 (::fileno (redirected), 2);

    teskLog ("tesk: switch test");

    { ScopedEnv flip ("TESK_LOG", juce::String (c.enabled ? "0" : "1")); teskLog ("tesk: after the flip"); }

    // Flushed before descriptor 2 is restored from the saved copy, so nothing buffered is lost or
    // sent to the terminal.
    fflush (stderr);
    ::dup2 (saved, 2);
    ::close (saved);
    std::fclose (redirected);

    const auto logFile = tesk::userFolder().getChildFile ("logs/tesk.log");
    EXPECT_EQ (logFile.existsAsFile(), c.enabled);
    // When off, logging does not even create the per-user folder.
    EXPECT_EQ (tesk::userFolder().exists(), c.enabled);
    EXPECT_FALSE (errFile.loadFileAsString().contains ("switch test")) << "not echoed to the terminal";

    if (c.enabled)
        EXPECT_TRUE (logFile.loadFileAsString().contains ("after the flip")) << "the switch is read once";
}

// Only "0", after trimming, turns logging off; unset, "1", empty, "false" and "no" keep it on.
// Each case's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P (Table, LogSwitch, testing::Values (
    LogSwitchCase { "Unset",      nullptr, true },
    LogSwitchCase { "One",        "1",     true },
    LogSwitchCase { "Empty",      "",      true },
    LogSwitchCase { "False",      "false", true },
    LogSwitchCase { "No",         "no",    true },
    LogSwitchCase { "Zero",       "0",     false },
    LogSwitchCase { "PaddedZero", " 0 ",   false }),
    [] (const testing::TestParamInfo<LogSwitchCase>& info) { return std::string (info.param.name); });
