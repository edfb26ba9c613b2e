// The real standalone application: starts on the (virtual) display, writes its session record
// and log into the per-user folder, quits cleanly on SIGINT, and keeps its chain however it ends.

#include "support/ChildProgram.h"
#include "support/TestSupport.h"
#include "support/ZooBundles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // Path of the built standalone, set by the build.
    const juce::File app (TESK_STANDALONE_APP);

    struct Run
    {
        // Each field stays false, and status 0, when the fork itself fails.
        bool ready = false;     // the condition held before the interrupt
        bool quit = false;      // it quit within 15 s of SIGINT (else it was killed)
        // Raw status from waitpid, read with WIFEXITED and the related macros.
        int status = 0;
    };

    /** Starts Tesk, runs the message loop until `ready` holds (30 s at most), gives the window
        a moment more, then asks it to quit with SIGINT. */
    Run runAndInterrupt (const std::function<bool()>& ready, int settleMs)
    {
        Run run;
        // The child execs Tesk; _exit (127) on a failed exec keeps it from running the rest of
        // this test.
        const pid_t pid = ::fork();

        if (pid < 0)
            return run;

        if (pid == 0)
        {
            ::execl (app.getFullPathName().toRawUTF8(), "Tesk", (char*) nullptr);
            ::_exit (127);
        }

        // Even when ready never holds, Tesk is still interrupted and reaped below.
        run.ready = tesk::test::runMessageLoopUntil (ready, 30000);
        tesk::test::runMessageLoopFor (settleMs);
        ::kill (pid, SIGINT);

        pid_t done = 0;

        // Polls up to 300 times, 50 ms apart: the 15 s grace after SIGINT.
        for (int i = 0; i < 300 && done == 0; ++i)
        {
            done = ::waitpid (pid, &run.status, WNOHANG);

            if (done == 0)
                juce::Thread::sleep (50);
        }

        // Any nonzero waitpid result ends the wait and counts as a quit.
        run.quit = done != 0;

        // Killed and reaped so no process or zombie outlives the test.
        if (! run.quit)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &run.status, 0);
        }

        return run;
    }
}

TEST (Standalone, StartsWritesItsFilesAndQuitsOnInterrupt)
{
    // Fails rather than skips, so a missing display is never mistaken for a pass.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        FAIL() << "needs an X display (the test script starts Xvfb)";

    ASSERT_TRUE (app.existsAsFile());

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = home.getChildFile (".config/MOLV Tesk");

    // Give the window time to come up before asking it to quit.
    const auto run = runAndInterrupt ([&]
    {
        // Ready once the session record exists and the log has reported its own file.
        return folder.getChildFile ("last-session.txt").existsAsFile()
            && folder.getChildFile ("logs/tesk.log").loadFileAsString().contains ("log file: ");
    }, 1500);

    // An assertion, since status means nothing once Tesk had to be killed.
    ASSERT_TRUE (run.quit) << "Tesk did not quit within 15 s of SIGINT";
    EXPECT_TRUE (run.ready);
    EXPECT_TRUE (WIFEXITED (run.status)) << "status " << run.status;
    EXPECT_EQ (WEXITSTATUS (run.status), 0);

    const auto record = folder.getChildFile ("last-session.txt").loadFileAsString();
    // Record lines are padded to one column and end in CRLF.
    EXPECT_TRUE (record.contains ("wrapper:    Standalone\r\n")) << record;
    EXPECT_TRUE (record.contains ("exe:        Tesk\r\n")) << record;
    const auto log = folder.getChildFile ("logs/tesk.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("] ==== session start: Tesk v1.2.1 (Standalone) ====\r\n"));
    // The session's end line is written only when the quit runs its course.
    EXPECT_TRUE (log.contains ("] ==== session end: Tesk v1.2.1 (Standalone) ====\r\n")) << "a quit ends the session in the log";
}

TEST (Standalone, StartsPastADamagedSettingsFileAndKeepsItAside)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        FAIL() << "needs an X display (the test script starts Xvfb)";

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The settings file sits in .config itself, beside the per-user folder.
    const auto settings = home.getChildFile (".config/Tesk.settings");
    const auto log = home.getChildFile (".config/MOLV Tesk/logs/tesk.log");

    // The framework's reader would overflow its stack on the nesting and hang on the FIFO.
    const std::pair<const char*, std::function<void()>> damages[] = {
        { "nested XML", [&] { settings.replaceWithText (juce::String::repeatedString ("<A>", 200000)
                                                        + juce::String::repeatedString ("</A>", 200000)); } },
        { "a FIFO",     [&] { ::mkfifo (settings.getFullPathName().toRawUTF8(), 0600); } },
    };

    for (const auto& [name, damage] : damages)
    {
        SCOPED_TRACE (name);
        // The file and log are deleted before each damage, so mkfifo never meets an existing file
        // and the log shows only this run.
        settings.getParentDirectory().createDirectory();
        settings.deleteFile();
        log.deleteFile();
        damage();

        // Ready once the log shows the session started.
        const auto run = runAndInterrupt ([&] { return log.loadFileAsString().contains ("session start"); }, 1000);

        EXPECT_TRUE (run.ready);
        EXPECT_TRUE (run.quit) << "Tesk did not quit within 15 s of SIGINT";
        EXPECT_TRUE (WIFEXITED (run.status) && WEXITSTATUS (run.status) == 0) << "status " << run.status;

        // The log names the damaged file's full path followed by a space.
        EXPECT_TRUE (log.loadFileAsString().contains ("tesk: " + settings.getFullPathName() + " "));
        // Exactly one copy set aside under a damaged- name; deleting them keeps the next row's
        // count to its own.
        const auto aside = settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tesk.settings.damaged-*");
        EXPECT_EQ (aside.size(), 1);

        for (auto& file : aside)
            file.deleteFile();
    }
}

TEST (Standalone, WithoutADisplaySaysSoAndExits)
{
    ASSERT_TRUE (app.existsAsFile());

    // nullopt unsets DISPLAY, an empty string sets it empty, and ":4242" names a display with no
    // server.
    struct Row { std::optional<juce::String> display; const char* said; };
    const Row rows[] = {
        { std::nullopt,                      "Tesk needs a display (DISPLAY is not set)\n" },
        { juce::String(),                    "Tesk needs a display (DISPLAY is not set)\n" },
        { juce::String (":4242"),            "Tesk needs a display (cannot open display :4242)\n" },  // none there
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.display.value_or ("(unset)"));
        tesk::test::ScopedEnv display ("DISPLAY", row.display);
        juce::ChildProcess tesk;
        // Tesk inherits the DISPLAY that ScopedEnv has just set in this process; only its stderr
        // is read.
        ASSERT_TRUE (tesk.start (app.getFullPathName(), juce::ChildProcess::wantStdErr));

        const auto said = tesk.readAllProcessOutput();
        ASSERT_TRUE (tesk.waitForProcessToFinish (30000));
        EXPECT_EQ (tesk.getExitCode(), 1u);
        EXPECT_EQ (said, row.said);
    }
}

namespace
{
    /** Tesk started with its log in a file of the test's own. */
    std::unique_ptr<tesk::test::ChildProgram> startTesk (const juce::File& logFile)
    {
        juce::StringPairArray env;
        env.set ("TESK_LOG_FILE", logFile.getFullPathName());
        env.set ("TESK_MIN_SPIN_MS", "0");
        env.set ("TESK_PREFETCH", "0");
        return std::make_unique<tesk::test::ChildProgram> (juce::StringArray { app.getFullPathName() }, env);
    }

    /** The plug-in names of the chain the standalone's settings file holds. */
    juce::StringArray savedChain (const juce::File& settingsFile)
    {
        juce::StringArray names;
        // A missing or unparseable file gives an empty list.
        const auto settings = juce::parseXML (settingsFile);

        if (settings == nullptr)
            return names;

        // Only the VALUE named filterState counts; its val is base64 of a binary XML state whose
        // SLOT elements each name one plug-in.
        for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        {
            juce::MemoryBlock block;

            if (value->getStringAttribute ("name") != "filterState"
                || ! block.fromBase64Encoding (value->getStringAttribute ("val")))
                continue;

            if (const auto state = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
                for (auto* slot : state->getChildWithTagNameIterator ("SLOT"))
                    if (auto* plugin = slot->getChildByName ("PLUGIN"))
                        names.add (plugin->getStringAttribute ("name"));
        }

        return names;
    }

    /** The name in the log's first "install: READY" line, once there is one. */
    juce::String firstInstalled (const juce::File& logFile)
    {
        const auto text = logFile.loadFileAsString();
        const auto at = text.indexOf ("install: READY \"");
        // 16 is the length of `install: READY "`, so the name runs from just past the quote to the
        // next one; empty until such a line appears.
        return at < 0 ? juce::String() : text.substring (at + 16).upToFirstOccurrenceOf ("\"", false, false);
    }
}

TEST (Standalone, KeepsItsChainHoweverItEnds)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        FAIL() << "needs an X display (the test script starts Xvfb)";

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto settings = home.getChildFile (".config/Tesk.settings");
    const auto folder = home.getChildFile (".config/MOLV Tesk");
    const auto effects = tesk::test::makeTempFolder ("effects");
    tesk::test::copyZooBundles ({ "Zoo Gain" }, effects);

    struct Row
    {
        const char* name;
        int signalNumber;
        // nullptr marks the killed row: it has no quit message in the log.
        const char* signalName;     // as the log names it; none when it is killed
        // 0 means only one signal is sent.
        int laterSignal = 0;        // sent 10 ms after the first, while its save is under way
    };

    const Row rows[] = {
        { "Ctrl-C",      SIGINT,  "SIGINT" },
        { "a logout",    SIGTERM, "SIGTERM" },
        { "the terminal closed", SIGHUP, "SIGHUP" },
        { "kill -9 a few seconds after the change", SIGKILL, nullptr },
        { "Ctrl-C twice", SIGINT, "SIGINT", SIGINT },
        { "Ctrl-C, then a logout", SIGINT, "SIGINT", SIGTERM },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Every row except kill -9 must quit through Tesk's own save.
        const auto endsCleanly = row.signalName != nullptr;
        settings.deleteFile();
        folder.deleteRecursively();
        folder.createDirectory();
        // defaults=off followed by the temp effects folder, so Zoo Gain is the only plug-in there
        // to roll.
        folder.getChildFile ("scan-paths.txt").replaceWithText ("defaults=off\r\n" + effects.getFullPathName() + "\r\n");
        const auto log = tesk::test::makeTempFolder ("log").getChildFile ("tesk.log");

        // The first start rolls a first slot; it ends right after the plug-in is in, before a
        // save after the change is due, unless it is killed.
        {
            // Scoped so this Tesk is stopped and gone before its settings are read.
            const auto tesk = startTesk (log);
            ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return firstInstalled (log).isNotEmpty(); }, 60000))
                << log.loadFileAsString();

            if (! endsCleanly)
            {
                const auto changedAt = juce::Time::getMillisecondCounter();
                // A kill -9 gives no chance to save at quit, so the save that follows the change
                // must already be on disk, within 5 s.
                EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return savedChain (settings).size() == 1; }, 5000))
                    << "not saved within 5 s of the change";
                EXPECT_LT (juce::Time::getMillisecondCounter() - changedAt, 5000u);
            }

            if (row.laterSignal != 0)
            {
                // The first signal starts the save and quit; the second follows 10 ms later
                // through stop.
                tesk->send (row.signalNumber);
                juce::Thread::sleep (10);
            }

            // stop returns the wait status; the message in the stuck-quit test shows -1 means
            // still running after the timeout.
            const auto status = tesk->stop (row.laterSignal != 0 ? row.laterSignal : row.signalNumber, 15000);

            if (endsCleanly)
            {
                EXPECT_TRUE (status >= 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
                // The log names the first signal, the one that began the save, even in the
                // two-signal rows.
                EXPECT_TRUE (log.loadFileAsString().contains ("standalone: " + juce::String (row.signalName)
                                                              + " - saving the chain and quitting"));
                EXPECT_TRUE (log.loadFileAsString().contains ("==== session end: "));
            }
        }

        // Every row, kill -9 included, must leave the one slot saved.
        EXPECT_EQ (savedChain (settings).joinIntoString (", "), "Zoo Gain");

        // The next start comes back with it.
        log.deleteFile();
        const auto again = startTesk (log);
        EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return firstInstalled (log).isNotEmpty(); }, 60000))
            << log.loadFileAsString();
        // The new start reads back the saved slot instead of rolling another.
        EXPECT_TRUE (log.loadFileAsString().contains ("state: 1 slot(s) to restore"));
        EXPECT_FALSE (log.loadFileAsString().contains ("---- roll")) << "rolled a new slot instead";
        // A plain SIGINT must end the second run with status 0.
        EXPECT_EQ (again->stop (SIGINT, 15000), 0);
    }
}

namespace
{
    /** A fresh per-user folder whose scan folder holds Zoo Gain alone, and no settings file. */
    void freshSetUpWithZooGain()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        const auto folder = home.getChildFile (".config/MOLV Tesk");
        const auto effects = tesk::test::makeTempFolder ("effects");
        tesk::test::copyZooBundles ({ "Zoo Gain" }, effects);

        home.getChildFile (".config/Tesk.settings").deleteFile();
        folder.deleteRecursively();
        folder.createDirectory();
        // Same layout as KeepsItsChainHoweverItEnds: defaults off, then the temp folder holding
        // Zoo Gain alone.
        folder.getChildFile ("scan-paths.txt").replaceWithText ("defaults=off\r\n" + effects.getFullPathName() + "\r\n");
    }
}

TEST (Standalone, AQuitStuckInAPlugInStillEndsOnALaterSignal)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        FAIL() << "needs an X display (the test script starts Xvfb)";

    freshSetUpWithZooGain();
    const auto log = tesk::test::makeTempFolder ("log").getChildFile ("tesk.log");
    const auto probe = tesk::test::makeTempFolder ("probe").getChildFile ("probe.txt");

    // Every state save of the rolled plug-in hangs, so the message thread sticks in it once the
    // plug-in is in this process.
    tesk::test::ScopedEnv stall ("ZOO_STATE_STALL_SECONDS", juce::String ("120"));
    tesk::test::ScopedEnv probing ("ZOO_PROBE_FILE", probe.getFullPathName());
    const auto tesk = startTesk (log);
    // Kept as a string to compare against the probe file's lines.
    const auto pid = juce::String (tesk->processId());

    ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&]
    {
        // Each line of the probe is the id of a process that opened Zoo Gain; a match with Tesk's
        // own id means it is loaded in Tesk itself.
        return juce::StringArray::fromLines (probe.loadFileAsString()).contains (pid);
    }, 60000)) << "Zoo Gain never came into Tesk's process\n" << log.loadFileAsString();
    juce::Thread::sleep (1500);

    // The first SIGINT starts a save that stalls inside the plug-in for 120 s; a second one 1 s
    // later must not end Tesk.
    tesk->send (SIGINT);
    juce::Thread::sleep (1000);
    tesk->send (SIGINT);
    juce::Thread::sleep (500);
    EXPECT_TRUE (tesk->isRunning()) << "a second Ctrl-C while the first one's save is under way ended Tesk";

    juce::Thread::sleep (2500);
    // The third SIGINT comes about 4 s after the first and must end Tesk by the signal itself
    // within 3 s.
    const auto status = tesk->stop (SIGINT, 3000);
    EXPECT_TRUE (status > 0 && WIFSIGNALED (status) && WTERMSIG (status) == SIGINT)
        << "status " << status << " (-1: still running 3 s after a Ctrl-C 5 s into a stuck quit)";
}

TEST (Standalone, RunScriptSavesTheChainOnCtrlCOrTheClosingOfItsTerminal)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        FAIL() << "needs an X display (the test script starts Xvfb)";

    struct Row { const char* name; bool closeTerminal; const char* signalName; };
    const Row rows[] = {
        { "Ctrl-C",              false, "SIGINT" },
        { "the terminal closed", true,  "SIGHUP" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        freshSetUpWithZooGain();
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        const auto settings = home.getChildFile (".config/Tesk.settings");
        const auto log = tesk::test::makeTempFolder ("log").getChildFile ("tesk.log");

        tesk::test::ScopedEnv logFile ("TESK_LOG_FILE", log.getFullPathName());
        tesk::test::ScopedEnv spin ("TESK_MIN_SPIN_MS", juce::String ("0"));
        tesk::test::ScopedEnv prefetch ("TESK_PREFETCH", juce::String ("0"));

        // The script in a terminal of its own, as a user starts it.
        int terminal = -1;
        // The child gets a new session with the pseudo-terminal as its controlling terminal;
        // terminal is the master side the test reads and writes.
        const pid_t script = ::forkpty (&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE (script, 0);

        if (script == 0)
        {
            ::execl ("/bin/bash", "bash", TESK_SOURCE_DIR "/scripts/run.sh", (char*) nullptr);
            ::_exit (127);
        }

        // What the terminal shows, read as it comes so the script never waits on a full one.
        ::fcntl (terminal, F_SETFL, ::fcntl (terminal, F_GETFL) | O_NONBLOCK);
        std::string shown;
        const auto readTerminal = [&]
        {
            char buffer[4096];

            // Reads until read returns 0 or fails; on the nonblocking descriptor, no data gives -1
            // at once, and a closed terminal is skipped.
            for (ssize_t got; terminal >= 0 && (got = ::read (terminal, buffer, sizeof (buffer))) > 0;)
                shown.append (buffer, (size_t) got);
        };

        // The terminal is drained on every poll, up to 240 s.
        const auto rolled = tesk::test::runMessageLoopUntil ([&] { readTerminal(); return firstInstalled (log).isNotEmpty(); }, 240000);

        // Right after the plug-in came in, before a save after the change is due.
        if (row.closeTerminal)
        {
            ::close (terminal);
            terminal = -1;
        }
        else
        {
            // 0x03 is Ctrl-C, the terminal's default interrupt character, sent as a user would
            // type it.
            const char interrupt = 0x03;
            EXPECT_EQ (::write (terminal, &interrupt, 1), 1);
        }

        int status = -1;
        pid_t ended = 0;

        // Up to 600 polls 50 ms apart, reading the terminal between them.
        for (int waited = 0; waited < 30000 && ended == 0; waited += 50)
        {
            readTerminal();

            if ((ended = ::waitpid (script, &status, WNOHANG)) == 0)
                juce::Thread::sleep (50);
        }

        if (ended == 0)
        {
            ::kill (script, SIGKILL);
            ::waitpid (script, &status, 0);
        }

        // Closed here unless the hang-up row already did.
        if (terminal >= 0)
            ::close (terminal);

        // Checked only after the script is reaped and the terminal closed, so a failure leaves
        // nothing running.
        ASSERT_TRUE (rolled) << shown << log.loadFileAsString();
        EXPECT_NE (ended, 0) << "run.sh did not end within 30 s\n" << shown;
        // A hung-up script may end any way; only Ctrl-C must leave run.sh with status 0.
        EXPECT_TRUE (row.closeTerminal || (WIFEXITED (status) && WEXITSTATUS (status) == 0)) << "status " << status << "\n" << shown;
        EXPECT_TRUE (log.loadFileAsString().contains ("standalone: " + juce::String (row.signalName) + " - saving the chain and quitting"))
            << log.loadFileAsString();
        EXPECT_TRUE (log.loadFileAsString().contains ("==== session end: "));
        EXPECT_EQ (savedChain (settings).joinIntoString (", "), "Zoo Gain");

        // The next start comes back with the slot.
        const auto again = startTesk (log);
        // The ScopedEnv values still hold, and the wait is for the restore line itself.
        EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return log.loadFileAsString().contains ("state: 1 slot(s) to restore"); }, 60000))
            << log.loadFileAsString();
        EXPECT_EQ (again->stop (SIGINT, 15000), 0);
    }
}
