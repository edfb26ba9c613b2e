// The real standalone application: starts on the (virtual) display, writes its session record
// and log into the per-user folder, and quits cleanly on SIGINT.

#include "support/TestSupport.h"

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

    for (const auto& display : { std::optional<juce::String>(), std::optional<juce::String> ("") })
    {
        tesk::test::ScopedEnv noDisplay ("DISPLAY", display);
        juce::ChildProcess tesk;
        ASSERT_TRUE (tesk.start (app.getFullPathName(), juce::ChildProcess::wantStdErr));

        const auto said = tesk.readAllProcessOutput();
        ASSERT_TRUE (tesk.waitForProcessToFinish (30000));
        EXPECT_EQ (tesk.getExitCode(), 1u);
        EXPECT_EQ (said, "Tesk needs a display (DISPLAY is not set)\n");
    }
}
