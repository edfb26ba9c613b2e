/*
 * Tests the records kept when opening a bundle kills a process. A strikes file lists bundles that
 * killed a process once, a quarantine file lists those that did so twice, and per-process
 * in-flight marker files name the bundle being opened right now. A marker left by a process that
 * has ended becomes a strike when another process takes it. A second strike moves the path into
 * quarantine and out of the strikes file, and a clean opening forgets the strike. Record files are
 * written with CRLF after every line, and damaged ones are moved aside or copied before a fresh
 * one is started. Some tests start the catalogue host executable against test bundles that crash
 * or open quietly.
 */
#include "CatalogueTestSupport.h"
#include "catalogue/InFlightMarker.h"
#include "catalogue/InProcessOpening.h"
#include "catalogue/Quarantine.h"
#include "catalogue/RecordFiles.h"
#include "core/UserFiles.h"
#include "support/FullDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <atomic>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    using tesk::scan::quarantineFile;
    using tesk::scan::strikesFile;

    juce::File markerOf (int pid)
    {
        // Markers sit beside the plug-in cache file, named by process id.
        return pluginCacheFile().getSiblingFile ("scan-inflight-" + juce::String (pid) + ".txt");
    }

    // The id of a process that has certainly ended.
    int deadProcessId()
    {
        // A child that exits at once. Once waitpid has reaped it, no process, not even a zombie,
        // holds its id.
        const auto child = ::fork();

        // _exit skips the atexit handlers and test teardown that the forked copy would otherwise
        // run.
        if (child == 0)
            ::_exit (0);

        ::waitpid (child, nullptr, 0);
        return (int) child;
    }

    juce::String inProcessStrikeLine (const juce::String& path)
    {
        // The wording for a marker left by this host, as opposed to helperStrikeMessages' wording
        // for a dead scanner.
        return "scan: \"" + path + "\" was being catalogued when this host last died. Noted, not blocked - a force-quit "
               "looks the same from here. If it happens again with the same bundle, that bundle is quarantined.";
    }

    juce::String inProcessQuarantineLine (const juce::String& path)
    {
        return "scan: QUARANTINED \"" + path + "\" - the second time cataloguing it did not return, so it takes this host "
               "down with it. It will not be enumerated again. Delete its line from " + quarantineFile().getFullPathName()
               + " to retry it.";
    }

    juce::File testBundle (const juce::String& kind)
    {
        // The test bundles come from a folder fixed at build time.
        return juce::File (TESK_CATALOGUE_BUNDLES_DIR).getChildFile ("Tesk" + kind + "Test.vst3");
    }

    struct HostRun
    {
        int exitCode;
        juce::String output;
    };

    // One start of the host, sharing this test's HOME and log.
    HostRun runHost (const juce::StringArray& bundles)
    {
        // The host executable, given the bundle paths as arguments.
        juce::StringArray command { TESK_CATALOGUE_HOST };
        command.addArray (bundles);

        juce::ChildProcess host;

        // An exit code of -1 with no output when the host cannot be started.
        if (! host.start (command, juce::ChildProcess::wantStdOut))
            return { -1, {} };

        // All output is read before waiting, so the host cannot stall on a full pipe.
        const auto output = host.readAllProcessOutput();
        host.waitForProcessToFinish (60000);
        return { (int) host.getExitCode(), output };
    }
}

// Two strikes on different bundles, then one is forgotten and struck twice again. The second of
// those quarantines it and removes it from the strikes file, and forgetting the last strike leaves
// an empty file.
TEST (Quarantine, StrikeThenQuarantineAndForgetting)
{
    tesk::test::LogCapture log;
    tesk::userFolder().createDirectory();
    const juce::String a = "/p/A.vst3", b = "/p/B.vst3";

    {
        tesk::scan::LockedQuarantineRecords records;
        records.loadQuarantineIfNeeded();
        // helperStrikeMessages selects the wording checked at 739.
        records.applyStrike (a, tesk::scan::helperStrikeMessages());
        records.applyStrike (b, tesk::scan::helperStrikeMessages());
    }

    // Strikes are listed in the order made, each followed by CRLF.
    EXPECT_EQ (strikesFile().loadFileAsString(), a + "\r\n" + b + "\r\n");
    EXPECT_TRUE (log.contains ("scan: opening \"" + a + "\" killed the scanner. Noted, not blocked - a DAW quitting mid-scan "
                               "looks the same from here. Once more and it is quarantined."));

    // A clean opening starts the count again.
    tesk::scan::forgetStrike (a);
    EXPECT_EQ (strikesFile().loadFileAsString(), b + "\r\n");

    {
        tesk::scan::LockedQuarantineRecords records;
        records.applyStrike (a, tesk::scan::helperStrikeMessages());
        // The count started again after forgetStrike, so one new strike does not quarantine.
        EXPECT_FALSE (quarantineFile().exists());
        records.applyStrike (a, tesk::scan::helperStrikeMessages());
    }

    EXPECT_TRUE (tesk::scan::isQuarantinedBundle (a));
    // Spaces and tabs around the queried path are ignored, but case is not.
    EXPECT_TRUE (tesk::scan::isQuarantinedBundle ("  " + a + "\t"));
    EXPECT_FALSE (tesk::scan::isQuarantinedBundle ("/p/a.vst3"));
    EXPECT_EQ (quarantineFile().loadFileAsString(), a + "\r\n");
    EXPECT_EQ (strikesFile().loadFileAsString(), b + "\r\n");
    EXPECT_TRUE (log.contains ("scan: QUARANTINED \"" + a + "\" - the second time opening it killed the scanner. It will not "
                               "be enumerated again. Delete its line from " + quarantineFile().getFullPathName()
                               + " to retry it."));

    // The last strike gone, the file stays, empty.
    tesk::scan::forgetStrike (b);
    // Forgetting the last strike leaves an empty file rather than deleting it.
    EXPECT_TRUE (strikesFile().existsAsFile());
    EXPECT_EQ (strikesFile().getSize(), 0);
}

// The quarantine file gains a line after this process read it. Quarantining must add to the file
// as it now stands, not to the copy read earlier.
TEST (Quarantine, QuarantiningKeepsWhatAnotherInstanceQuarantinedMeanwhile)
{
    tesk::userFolder().createDirectory();
    const juce::String before = "/p/Before.vst3", theirs = "/p/Theirs.vst3", ours = "/p/Ours.vst3";
    quarantineFile().replaceWithText (before);
    EXPECT_TRUE (tesk::scan::isQuarantinedBundle (before));

    // Another instance, in a process of its own, quarantines a bundle after this one read the file.
    quarantineFile().replaceWithText (before + "\r\n" + theirs, false, false, "\r\n");

    {
        tesk::scan::LockedQuarantineRecords records;
        records.applyStrike (ours, tesk::scan::helperStrikeMessages());
        records.applyStrike (ours, tesk::scan::helperStrikeMessages());
    }

    // The new path is appended after both earlier ones, each followed by CRLF.
    EXPECT_EQ (quarantineFile().loadFileAsString(), before + "\r\n" + theirs + "\r\n" + ours + "\r\n");
    EXPECT_TRUE (tesk::scan::isQuarantinedBundle (ours));
}

// " /p/A.vst3" has a leading space, so it does not equal "/p/A.vst3" and stays. C is removed. The
// blank line is dropped, CR alone still separates B from C, and the rewritten file uses CRLF.
TEST (Quarantine, StrikeLinesAreComparedAsTheyStand)
{
    tesk::userFolder().createDirectory();
    strikesFile().replaceWithText (" /p/A.vst3\r\n\r\n/p/B.vst3\r/p/C.vst3\n");

    tesk::scan::forgetStrike ("/p/A.vst3");
    tesk::scan::forgetStrike ("/p/C.vst3");
    EXPECT_EQ (strikesFile().loadFileAsString(), " /p/A.vst3\r\n/p/B.vst3\r\n");

    // Nothing to forget leaves the file as it was.
    const auto before = strikesFile().loadFileAsString();
    tesk::scan::forgetStrike ("/p/Z.vst3");
    EXPECT_EQ (strikesFile().loadFileAsString(), before);
}

TEST (Quarantine, LeftoverMarkersOfDeadProcessesOnly)
{
    tesk::test::LogCapture log;
    tesk::userFolder().createDirectory();

    const juce::String struck = "/p/Once.vst3", again = "/p/Twice.vst3", live = "/p/Live.vst3";
    strikesFile().replaceWithText (again);

    // A dead process's marker names a bundle with no strike yet, so it becomes a first strike.
    const auto deadMarker = markerOf (deadProcessId());
    deadMarker.replaceWithText ("  " + struck + "\r\n");
    // A marker name without a process id is taken as a leftover. Its bundle already has a strike,
    // so it is quarantined.
    const auto legacyMarker = pluginCacheFile().getSiblingFile ("scan-inflight.txt");
    legacyMarker.replaceWithText (again);
    const auto blankMarker = markerOf (deadProcessId());
    // Holds only spaces, so it is removed and counts no strike.
    blankMarker.replaceWithText ("   ");

    // Another instance running now, in the middle of an opening: not ours to judge.
    const auto liveMarker = markerOf ((int) ::getppid());
    liveMarker.replaceWithText (live);

    // The first query is what takes the leftover markers, as the checks below show.
    EXPECT_FALSE (tesk::scan::isQuarantinedBundle (struck));

    EXPECT_FALSE (deadMarker.exists());
    EXPECT_FALSE (legacyMarker.exists());
    EXPECT_FALSE (blankMarker.exists());
    EXPECT_TRUE (liveMarker.existsAsFile());

    EXPECT_TRUE (tesk::scan::isQuarantinedBundle (again));
    EXPECT_FALSE (tesk::scan::isQuarantinedBundle (live));
    // Twice moved to quarantine and Once added, so Once alone is left.
    EXPECT_EQ (strikesFile().loadFileAsString(), struck + "\r\n");
    EXPECT_TRUE (log.contains (inProcessStrikeLine (struck)));
    EXPECT_TRUE (log.contains (inProcessQuarantineLine (again)));
    EXPECT_FALSE (log.contains (live));
}

TEST (Quarantine, MarkerFileNamesCarryTheProcessId)
{
    // This process's own marker carries getpid.
    EXPECT_EQ (tesk::scan::inFlightMarkerFile().getFileName(), "scan-inflight-" + juce::String ((int) ::getpid()) + ".txt");

    // The id is read only from digits between "scan-inflight-" and ".txt". No digits, a letter, no
    // id, an extra suffix, or a number too large for an int all give -1.
    const std::pair<const char*, int> cases[] = {
        { "scan-inflight-123.txt", 123 }, { "scan-inflight-.txt", -1 }, { "scan-inflight-12a.txt", -1 },
        { "scan-inflight.txt", -1 },      { "scan-inflight-7.txt.bak", -1 }, { "scan-inflight-99999999999.txt", -1 },
    };

    for (const auto& [name, pid] : cases)
        EXPECT_EQ (tesk::scan::markerProcessId (name), pid) << name;
}

TEST (Quarantine, QuarantineFileLoadsTrimmedNonEmptyLines)
{
    tesk::userFolder().createDirectory();
    // Lines are trimmed, blank and whitespace-only lines are dropped, and CR, LF and CRLF all end
    // a line.
    quarantineFile().replaceWithText ("\r\n  /p/One.vst3  \r\n\t\r\n/p/Two.vst3\r/p/Three.vst3\n");
    EXPECT_EQ (tesk::scan::quarantinedBundlePaths(), juce::StringArray ({ "/p/One.vst3", "/p/Two.vst3", "/p/Three.vst3" }));
}

// Opening the quiet bundle in this process removes the marker afterwards, clears its strike and
// reports 0 types.
TEST (Quarantine, OpeningInThisProcessKeepsAMarkerOnlyWhileItRuns)
{
    tesk::test::LogCapture log;
    const auto bundle = testBundle ("Quiet");
    ASSERT_TRUE (bundle.isDirectory());

    tesk::userFolder().createDirectory();
    // A strike beforehand, so the clean opening can be seen to forget it.
    strikesFile().replaceWithText (bundle.getFullPathName());

    const auto types = tesk::scan::openBundleInThisProcess (bundle.getFullPathName());
    ASSERT_TRUE (types.has_value());
    EXPECT_TRUE (types->isEmpty());
    EXPECT_FALSE (tesk::scan::inFlightMarkerFile().exists());
    EXPECT_EQ (strikesFile().getSize(), 0);
    EXPECT_TRUE (log.contains ("scan: loaded TeskQuietTest.vst3 -> 0 type(s)"));
}

// Start 1 dies and leaves a marker, but no strike exists yet because nobody has taken the marker.
// Start 2 takes it as a strike, opens the bundle again and dies again. Start 3 takes the second
// marker, quarantines the bundle, skips it, opens the quiet bundle and exits with 3.
TEST (Quarantine, CrashingBundleIsStruckThenQuarantinedAcrossStarts)
{
    tesk::test::LogCapture log;
    const auto crashing = testBundle ("Crash").getFullPathName();
    const auto quiet = testBundle ("Quiet").getFullPathName();

    // Start 1 dies in the bundle and leaves its marker behind.
    // (A process killed by a signal has no exit code to read, so its missing output tells.)
    auto run = runHost ({ crashing });
    EXPECT_FALSE (run.output.contains ("opened"));
    EXPECT_FALSE (strikesFile().exists());

    juce::Array<juce::File> markers;
    // Exactly one marker, holding the path with no line end.
    markers = tesk::userFolder().findChildFiles (juce::File::findFiles, false, "scan-inflight-*.txt");
    ASSERT_EQ (markers.size(), 1);
    EXPECT_EQ (markers[0].loadFileAsString(), crashing);

    // Start 2 counts the strike, tries again and dies again.
    run = runHost ({ crashing });
    EXPECT_FALSE (run.output.contains ("opened"));
    EXPECT_EQ (strikesFile().loadFileAsString(), crashing + "\r\n");
    EXPECT_TRUE (log.contains (inProcessStrikeLine (crashing)));

    // Start 3 quarantines it and never opens it; other bundles still open.
    run = runHost ({ crashing, quiet });
    EXPECT_EQ (run.exitCode, 3) << run.output;
    EXPECT_TRUE (run.output.contains ("quarantined " + crashing));
    EXPECT_TRUE (run.output.contains ("opened " + quiet + " 0"));
    EXPECT_EQ (quarantineFile().loadFileAsString(), crashing + "\r\n");
    // The strike became a quarantine, so the strikes file is empty.
    EXPECT_EQ (strikesFile().getSize(), 0);
    EXPECT_TRUE (log.contains (inProcessQuarantineLine (crashing)));
    // No marker is left once start 3 finished its openings.
    EXPECT_TRUE (tesk::userFolder().findChildFiles (juce::File::findFiles, false, "scan-inflight-*.txt").isEmpty());
}

TEST (Quarantine, InstancesStartingTogetherTakeEachLeftoverMarkerOnce)
{
    // Hosts that run each plug-in in a process of its own start several instances at once;
    // each of them looks for leftover markers. Two readers of one marker would make one death
    // count twice, and quarantine a bundle at its first strike.
    tesk::userFolder().createDirectory();

    for (int round = 0; round < 5; ++round)
    {
        // Each round writes 300 markers of dead ids and lets two threads take them at once. Every
        // marker must be taken exactly once, and all marker files must be gone afterwards.
        constexpr int markers = 300;

        // Above the largest process id the system hands out: never running.
        for (int i = 0; i < markers; ++i)
            markerOf (5000000 + i).replaceWithText ("/p/Bundle" + juce::String (i) + ".vst3");

        // Both threads spin on go so they start taking markers as close together as possible.
        std::atomic<bool> go { false };
        juce::StringArray taken[2];
        std::thread instances[2];

        for (int t = 0; t < 2; ++t)
            instances[t] = std::thread ([&, t]
            {
                // A busy wait rather than a sleep keeps the start times as close as it can.
                while (! go.load()) {}
                taken[t] = tesk::scan::takeLeftoverInFlightMarkers();
            });

        go = true;

        for (auto& instance : instances)
            instance.join();

        auto all = taken[0];
        all.addArray (taken[1]);
        const auto count = all.size();
        all.removeDuplicates (false);

        // The total equals the number of markers and so does the count after de-duplicating:
        // nothing was taken twice and nothing was missed.
        ASSERT_EQ (count, markers) << "round " << round;
        ASSERT_EQ (all.size(), markers) << "round " << round;
        // The wider pattern also catches any moved-aside copy; none may be left.
        EXPECT_TRUE (tesk::userFolder().findChildFiles (juce::File::findFiles, false, "scan-inflight*").isEmpty());
    }
}

// writeRecordLines ends every line with CRLF, so a line appended by hand starts on its own line.
TEST (RecordFiles, EveryLineEndsSoALineAddedByHandStaysALine)
{
    tesk::userFolder().createDirectory();
    ASSERT_TRUE (tesk::scan::writeRecordLines (quarantineFile(), { "/p/A.vst3", "/p/B.vst3" }));
    EXPECT_EQ (quarantineFile().loadFileAsString(), "/p/A.vst3\r\n/p/B.vst3\r\n");

    // echo /p/Hand.vst3 >> scan-quarantine.txt
    ASSERT_TRUE (quarantineFile().appendText ("/p/Hand.vst3\n"));

    tesk::scan::LockedQuarantineRecords records;
    EXPECT_EQ (records.readRecordLines (quarantineFile()).lines,
               juce::StringArray ({ "/p/A.vst3", "/p/B.vst3", "/p/Hand.vst3" }));
}

// Each case damages the strikes file, then notes one more strike. Every readable line must
// survive, followed by the new path, and the log and the moved-aside copy must match the case.
TEST (RecordFiles, DamagedRecordsNeverLoseAReadableLine)
{
    const juce::String path = "/p/New.vst3";

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> damage;
        juce::StringArray linesAfter;        // the record file after one more strike was noted
        const char* logged;                  // after the file's path; nullptr: nothing about it
        bool keptAside;
    };

    const auto write = [] (const char* bytes, size_t size)
    {
        // Writes raw bytes with an explicit size, so an embedded NUL is written too.
        return [bytes, size] (const juce::File& f) { f.replaceWithData (bytes, size); };
    };

    // The byte counts: 10 + 11 + 10 = 31 with the NUL, 7 for the junk, and 11 + 9 = 20 for the
    // CRLF case. truncate makes a 1 GiB file, over the 16 MiB cap, without writing its bytes.
    const Case cases[] = {
        { "a folder",             [] (const juce::File& f) { f.getChildFile ("inside").create(); },
                                  { path }, " is not a regular file - a fresh one is started; kept aside as ", true },
        { "a FIFO",               [] (const juce::File& f) { ::mkfifo (f.getFullPathName().toRawUTF8(), 0600); },
                                  { path }, " is not a regular file - a fresh one is started; kept aside as ", true },
        { "a link to /dev/zero",  [] (const juce::File& f) { juce::File ("/dev/zero").createSymbolicLink (f, true); },
                                  { path }, " is not a regular file - a fresh one is started; kept aside as ", true },
        { "larger than the cap",  [] (const juce::File& f) { f.create(); ::truncate (f.getFullPathName().toRawUTF8(), 1 << 30); },
                                  { path }, " is larger than 16 MiB - a fresh one is started; kept aside as ", true },
        { "a NUL in one line",    write ("/p/A.vst3\n/p/B\0.vst3\n/p/C.vst3\n", 31),
                                  { "/p/A.vst3", "/p/C.vst3", path },
                                  " holds 1 line(s) that are not text - kept a copy as ", true },
        { "binary junk",          write ("\x80\x81\n\xfe\xfd\xfc\n", 7),
                                  { path }, " holds 2 line(s) that are not text - kept a copy as ", true },
        { "CR LF, no final break", write ("/p/A.vst3\r\n/p/C.vst3", 20),
                                  { "/p/A.vst3", "/p/C.vst3", path }, nullptr, false },
    };

    for (const auto& c : cases)
    {
        tesk::test::LogCapture log;
        const auto home = tesk::test::makeTempFolder();
        // A HOME of its own per case, so every case starts with an empty user folder and
        // moved-aside copies from one case do not count in the next.
        tesk::test::ScopedEnv env ("HOME", home.getFullPathName());
        tesk::userFolder().createDirectory();
        c.damage (strikesFile());

        {
            tesk::scan::LockedQuarantineRecords records;
            records.applyStrike (path, tesk::scan::helperStrikeMessages());
        }

        // Expected: the surviving lines, then the new path, each followed by CRLF.
        EXPECT_EQ (strikesFile().loadFileAsString(), c.linesAfter.joinIntoString ("\r\n") + "\r\n") << c.name;

        if (c.logged != nullptr)
        {
            EXPECT_TRUE (log.contains ("scan: " + strikesFile().getFullPathName() + c.logged)) << c.name << "\n" << log.text();
        }

        // Folders are included, since a folder at the file's path is moved aside as a whole.
        const auto aside = tesk::userFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "scan-strikes.txt.damaged-*");
        EXPECT_EQ (aside.size(), c.keptAside ? 1 : 0) << c.name;
    }
}

// The per-user folder is a file, so creating a temporary file inside it fails with "Not a
// directory". The log line names that step and says nothing was written.
TEST (RecordFiles, AFailedWriteIsLogged)
{
    tesk::test::LogCapture log;

    // The per-user folder is a file: nothing can be written inside it.
    tesk::userFolder().getParentDirectory().createDirectory();
    // The parent is created so a plain file can take the folder's place.
    ASSERT_TRUE (tesk::userFolder().replaceWithText ("in the way"));

    {
        tesk::scan::LockedQuarantineRecords records;
        records.applyStrike ("/p/A.vst3", tesk::scan::helperStrikeMessages());
    }

    const auto messages = log.messages();
    const auto failed = messages.indexOf ("scan: FAILED to write " + strikesFile().getFullPathName()
                                          + " - creating a temporary file failed: Not a directory; nothing was written");
    EXPECT_GE (failed, 0) << log.text();
}

// A quarantine that cannot be written keeps the strike it came from, so the next start still
// knows the bundle killed a scan once, and nothing claims it was quarantined.
TEST (RecordFiles, AQuarantineThatCannotBeWrittenKeepsItsStrike)
{
    tesk::test::LogCapture log;
    // FullDisk limits what can be written under the user folder.
    tesk::test::FullDisk disk (tesk::userFolder());
    SCOPED_TRACE (disk.kind());
    const juce::String crasher = "/p/Crasher.vst3";

    // Quarantined earlier: more than the disk takes, so rewriting it cannot succeed.
    juce::StringArray earlierLines;
    // Lines are added until their total, counting 2 bytes of CRLF each, passes limitBytes;
    // end()[-1] is the line just added.
    for (juce::int64 bytes = 0; bytes <= tesk::test::FullDisk::limitBytes; bytes += earlierLines.end()[-1].length() + 2)
        earlierLines.add ("/plug-ins/a folder of some length/another one/Earlier Bundle " + juce::String (earlierLines.size()) + ".vst3");

    const auto earlier = earlierLines.joinIntoString ("\r\n") + "\r\n";

    // Written before the disk is filled, so the setup succeeds.
    ASSERT_TRUE (quarantineFile().replaceWithText (earlier));
    ASSERT_TRUE (strikesFile().replaceWithText ("/p/Other.vst3\r\n" + crasher + "\r\n"));
    const auto quarantineBefore = quarantineFile().loadFileAsString();
    const auto strikesBefore = strikesFile().loadFileAsString();
    // From here on, rewriting the quarantine file cannot succeed.
    disk.fill();

    {
        tesk::scan::LockedQuarantineRecords records;
        records.loadQuarantineIfNeeded();
        records.applyStrike (crasher, tesk::scan::helperStrikeMessages());
    }

    // The strikes file is byte for byte as before, Crasher's strike included.
    EXPECT_EQ (strikesFile().loadFileAsString(), strikesBefore);
    EXPECT_TRUE (quarantineFile().loadFileAsString() == quarantineBefore) << "the quarantine file changed";
    EXPECT_TRUE (tesk::scan::isQuarantinedBundle (crasher)) << "still blocked for the rest of this process";

    const auto text = log.text();
    EXPECT_TRUE (text.contains ("scan: FAILED to write " + quarantineFile().getFullPathName() + " - writing failed: ")) << text;
    EXPECT_TRUE (text.contains ("scan: FAILED to record the quarantine of \"" + crasher + "\" - it is not opened again in "
                                "this process, and its strike is kept")) << text;
    EXPECT_FALSE (text.contains ("QUARANTINED")) << text;
}

TEST (InFlightMarkers, OnlyOnePathLineIsAPath)
{
    // A slash plus PATH_MAX + 1 letters, which is more than a path may hold.
    const auto longPath = "/" + juce::String::repeatedString ("p", PATH_MAX + 1);

    struct Case { const char* name; std::string bytes; juce::String path; juce::String problem; };
    // A single trimmed line is a path, and a blank marker gives no path and no problem. More than
    // one line, a NUL, or too great a length gives an empty path and a problem text.
    const Case cases[] = {
        { "a path",                  "/p/A.vst3",              "/p/A.vst3", {} },
        { "with its line break",     "  /p/A.vst3\r\n",        "/p/A.vst3", {} },
        { "blank",                   "  \n",                   {},          {} },
        { "two lines",               "/p/A.vst3\n/p/B.vst3\n", {},          "holds more than one line" },
        { "a NUL",                   std::string ("/p/A\0.vst3", 10), {},   "is not text" },
        { "longer than a path",      longPath.toStdString(),   {},          "is longer than a path can be" },
    };

    for (const auto& c : cases)
    {
        const auto content = tesk::scan::markerContent (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (content.path, c.path) << c.name;
        EXPECT_EQ (content.problem, c.problem) << c.name;
    }
}

// Three dead processes' markers cannot be read: one over maxMarkerFileBytes, a FIFO and a folder.
// Each is logged, counts no strike and is removed.
TEST (InFlightMarkers, UnreadableMarkersAreNamedAndCountNoStrike)
{
    tesk::test::LogCapture log;
    tesk::userFolder().createDirectory();

    const auto huge = markerOf (deadProcessId());
    // One path line followed by 50000 more bytes.
    ASSERT_TRUE (huge.replaceWithText ("/p/A.vst3\n" + juce::String::repeatedString ("x", 50000)));
    const auto fifo = markerOf (deadProcessId());
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = markerOf (deadProcessId());
    ASSERT_TRUE (folder.createDirectory());

    // Taken while holding quarantineLock.
    const auto taken = [] { const juce::ScopedLock sl (tesk::scan::quarantineLock()); return tesk::scan::takeLeftoverInFlightMarkers(); }();

    // One empty entry per unreadable marker.
    EXPECT_EQ (taken, juce::StringArray ({ "", "", "" }));
    EXPECT_FALSE (strikesFile().exists());

    for (const auto& marker : { huge, fifo, folder })
    {
        EXPECT_TRUE (log.contains ("scan: unreadable in-flight marker " + marker.getFullPathName() + " (it ")) << log.text();
        EXPECT_FALSE (marker.exists());
    }

    EXPECT_TRUE (log.contains ("(it is larger than " + juce::String (tesk::scan::maxMarkerFileBytes) + " bytes) - no strike counted"));
    EXPECT_TRUE (log.contains ("(it is not a regular file) - no strike counted"));

    // The folder is moved aside, not deleted with what it holds.
    EXPECT_EQ (tesk::userFolder().findChildFiles (juce::File::findDirectories, false, "scan-inflight-*.damaged-*").size(), 1);
}
