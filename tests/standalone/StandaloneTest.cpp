// The real standalone application: starts on the (virtual) display, writes its session record
// and log into the per-user folder, quits cleanly on SIGINT, and keeps its chain however it ends.

#include "support/ChildProgram.h"
#include "support/TestSupport.h"
#include "support/ZooBundles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    const juce::File app (TESK_STANDALONE_APP);

    struct Run
    {
        bool ready = false;     // the condition held before the interrupt
        bool quit = false;      // it quit within 15 s of SIGINT (else it was killed)
        int status = 0;
    };

    /** Starts Tesk, runs the message loop until `ready` holds (30 s at most), gives the window
        a moment more, then asks it to quit with SIGINT. */
    Run runAndInterrupt (const std::function<bool()>& ready, int settleMs)
    {
        Run run;
        const pid_t pid = ::fork();

        if (pid < 0)
            return run;

        if (pid == 0)
        {
            ::execl (app.getFullPathName().toRawUTF8(), "Tesk", (char*) nullptr);
            ::_exit (127);
        }

        run.ready = tesk::test::runMessageLoopUntil (ready, 30000);
        tesk::test::runMessageLoopFor (settleMs);
        ::kill (pid, SIGINT);

        pid_t done = 0;

        for (int i = 0; i < 300 && done == 0; ++i)
        {
            done = ::waitpid (pid, &run.status, WNOHANG);

            if (done == 0)
                juce::Thread::sleep (50);
        }

        run.quit = done != 0;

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
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        FAIL() << "needs an X display (the test script starts Xvfb)";

    ASSERT_TRUE (app.existsAsFile());

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = home.getChildFile (".config/MOLV Tesk");

    // Give the window time to come up before asking it to quit.
    const auto run = runAndInterrupt ([&]
    {
        return folder.getChildFile ("last-session.txt").existsAsFile()
            && folder.getChildFile ("logs/tesk.log").loadFileAsString().contains ("log file: ");
    }, 1500);

    ASSERT_TRUE (run.quit) << "Tesk did not quit within 15 s of SIGINT";
    EXPECT_TRUE (run.ready);
    EXPECT_TRUE (WIFEXITED (run.status)) << "status " << run.status;
    EXPECT_EQ (WEXITSTATUS (run.status), 0);

    const auto record = folder.getChildFile ("last-session.txt").loadFileAsString();
    EXPECT_TRUE (record.contains ("wrapper:    Standalone\r\n")) << record;
    EXPECT_TRUE (record.contains ("exe:        Tesk\r\n")) << record;
    const auto log = folder.getChildFile ("logs/tesk.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("] ==== session start: Tesk v1.2.1 (Standalone) ====\r\n"));
    EXPECT_TRUE (log.contains ("] ==== session end: Tesk v1.2.1 (Standalone) ====\r\n")) << "a quit ends the session in the log";
}

TEST (Standalone, StartsPastADamagedSettingsFileAndKeepsItAside)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        FAIL() << "needs an X display (the test script starts Xvfb)";

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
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
        settings.getParentDirectory().createDirectory();
        settings.deleteFile();
        log.deleteFile();
        damage();

        const auto run = runAndInterrupt ([&] { return log.loadFileAsString().contains ("session start"); }, 1000);

        EXPECT_TRUE (run.ready);
        EXPECT_TRUE (run.quit) << "Tesk did not quit within 15 s of SIGINT";
        EXPECT_TRUE (WIFEXITED (run.status) && WEXITSTATUS (run.status) == 0) << "status " << run.status;

        EXPECT_TRUE (log.loadFileAsString().contains ("tesk: " + settings.getFullPathName() + " "));
        const auto aside = settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tesk.settings.damaged-*");
        EXPECT_EQ (aside.size(), 1);

        for (auto& file : aside)
            file.deleteFile();
    }
}

TEST (Standalone, WithoutADisplaySaysSoAndExits)
{
    ASSERT_TRUE (app.existsAsFile());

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
        const auto settings = juce::parseXML (settingsFile);

        if (settings == nullptr)
            return names;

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
        const char* signalName;     // as the log names it; none when it is killed
    };

    const Row rows[] = {
        { "Ctrl-C",      SIGINT,  "SIGINT" },
        { "a logout",    SIGTERM, "SIGTERM" },
        { "the terminal closed", SIGHUP, "SIGHUP" },
        { "kill -9 a few seconds after the change", SIGKILL, nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto endsCleanly = row.signalName != nullptr;
        settings.deleteFile();
        folder.deleteRecursively();
        folder.createDirectory();
        folder.getChildFile ("scan-paths.txt").replaceWithText ("defaults=off\r\n" + effects.getFullPathName() + "\r\n");
        const auto log = tesk::test::makeTempFolder ("log").getChildFile ("tesk.log");

        // The first start rolls a first slot; it ends right after the plug-in is in, before a
        // save after the change is due, unless it is killed.
        {
            const auto tesk = startTesk (log);
            ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return firstInstalled (log).isNotEmpty(); }, 60000))
                << log.loadFileAsString();

            if (! endsCleanly)
            {
                const auto changedAt = juce::Time::getMillisecondCounter();
                EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return savedChain (settings).size() == 1; }, 5000))
                    << "not saved within 5 s of the change";
                EXPECT_LT (juce::Time::getMillisecondCounter() - changedAt, 5000u);
            }

            const auto status = tesk->stop (row.signalNumber, 15000);

            if (endsCleanly)
            {
                EXPECT_TRUE (status >= 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
                EXPECT_TRUE (log.loadFileAsString().contains ("standalone: " + juce::String (row.signalName)
                                                              + " - saving the chain and quitting"));
            }
        }

        EXPECT_EQ (savedChain (settings).joinIntoString (", "), "Zoo Gain");

        // The next start comes back with it.
        log.deleteFile();
        const auto again = startTesk (log);
        EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return firstInstalled (log).isNotEmpty(); }, 60000))
            << log.loadFileAsString();
        EXPECT_TRUE (log.loadFileAsString().contains ("state: 1 slot(s) to restore"));
        EXPECT_FALSE (log.loadFileAsString().contains ("---- roll")) << "rolled a new slot instead";
        EXPECT_EQ (again->stop (SIGINT, 15000), 0);
    }
}
