// The real standalone application: starts on the (virtual) display, writes its session record
// and log into the per-user folder, and quits cleanly on SIGINT.

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

TEST (Standalone, StartsWritesItsFilesAndQuitsOnInterrupt)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        FAIL() << "needs an X display (the test script starts Xvfb)";

    const juce::File app (TESK_BINARY_DIR "/Tesk_artefacts/Release/Standalone/Tesk");
    ASSERT_TRUE (app.existsAsFile());

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = home.getChildFile (".config/MOLV Tesk");

    const pid_t pid = ::fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        ::execl (app.getFullPathName().toRawUTF8(), "Tesk", (char*) nullptr);
        ::_exit (127);
    }

    const bool filesWritten = tesk::test::runMessageLoopUntil ([&]
    {
        return folder.getChildFile ("last-session.txt").existsAsFile()
            && folder.getChildFile ("logs/tesk.log").loadFileAsString().contains ("log file: ");
    }, 30000);

    // Give the window time to come up before asking it to quit.
    tesk::test::runMessageLoopFor (1500);
    ::kill (pid, SIGINT);

    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i)
    {
        done = ::waitpid (pid, &status, WNOHANG);
        if (done == 0)
            juce::Thread::sleep (50);
    }

    if (done == 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        FAIL() << "Tesk did not quit within 15 s of SIGINT";
    }

    EXPECT_TRUE (filesWritten);
    EXPECT_TRUE (WIFEXITED (status)) << "status " << status;
    EXPECT_EQ (WEXITSTATUS (status), 0);

    const auto record = folder.getChildFile ("last-session.txt").loadFileAsString();
    EXPECT_TRUE (record.contains ("wrapper:    Standalone\r\n")) << record;
    EXPECT_TRUE (record.contains ("exe:        Tesk\r\n")) << record;
    EXPECT_TRUE (folder.getChildFile ("logs/tesk.log").loadFileAsString()
                     .contains ("] ==== session start: Tesk v1.2.1 (Standalone) ====\r\n"));
}

TEST (Standalone, WithoutADisplaySaysSoAndExits)
{
    const juce::File app (TESK_BINARY_DIR "/Tesk_artefacts/Release/Standalone/Tesk");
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
