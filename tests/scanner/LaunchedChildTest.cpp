// A helper process that died while idle, in a host that reaps children itself: its id may
// pass to another process, which must never be signalled in its place.

#include "catalogue/LaunchedChild.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdio>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
    pid_t startSleeper()
    {
        pid_t pid = 0;
        char* const argv[] = { (char*) "sleep", (char*) "30", nullptr };
        return ::posix_spawn (&pid, "/bin/sleep", nullptr, nullptr, argv, environ) == 0 ? pid : 0;
    }

    void endSleeper (pid_t pid)
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    // Another process given the id that just became free, by asking the kernel to hand out the
    // id after the one before it next. Other processes starting on the machine at that moment
    // may take it first, so this tries a while; 0 when it never got it (or may not ask).
    pid_t startSleeperWithId (pid_t wanted)
    {
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            auto* lastId = std::fopen ("/proc/sys/kernel/ns_last_pid", "w");

            if (lastId == nullptr)
                return 0;

            const auto written = std::fprintf (lastId, "%d", (int) wanted - 1) > 0;

            if (std::fclose (lastId) != 0 || ! written)
                return 0;

            const auto pid = startSleeper();

            if (pid == wanted)
                return pid;

            endSleeper (pid);
        }

        return 0;
    }
}

TEST (LaunchedChild, ADeadChildIsForgottenAndWhoeverTookItsIdIsLeftAlone)
{
    struct Case { const char* name; bool pidOnly; };
    const Case cases[] = { { "held by a pidfd", false }, { "held by id and start time", true } };

    EXPECT_TRUE (tesk::scan::LaunchedChild::hasProcessHandles()) << "this kernel has pidfds; the first row needs them";

    for (const auto& c : cases)
    {
        tesk::scan::LaunchedChild::usePidOnlyForTesting (c.pidOnly);

        tesk::scan::LaunchedChild child;
        ASSERT_TRUE (child.start ({ "/bin/sleep", "30" })) << c.name;
        const auto pid = (pid_t) child.processId();
        EXPECT_TRUE (child.isRunning()) << c.name;

        // It serves a while (the kernel's start times count in hundredths of a second), then
        // dies while idle, and the host's own wait loop takes its status.
        juce::Thread::sleep (100);
        ::kill (pid, SIGKILL);
        ASSERT_EQ (::waitpid (pid, nullptr, 0), pid) << c.name;

        const auto impostor = startSleeperWithId (pid);

        EXPECT_FALSE (child.isRunning()) << c.name;
        child.end();
        EXPECT_EQ (child.processId(), 0) << c.name;

        if (impostor != 0)
        {
            EXPECT_EQ (::waitpid (impostor, nullptr, WNOHANG), 0) << c.name << ": the process that took the id was killed";
            endSleeper (impostor);
        }
        else
        {
            std::cerr << c.name << ": no process could be given the freed id; only the forgetting was checked\n";
        }
    }

    tesk::scan::LaunchedChild::usePidOnlyForTesting (false);
}

TEST (LaunchedChild, EndingKillsAndReapsARunningChild)
{
    for (const bool pidOnly : { false, true })
    {
        tesk::scan::LaunchedChild::usePidOnlyForTesting (pidOnly);

        tesk::scan::LaunchedChild child;
        ASSERT_TRUE (child.start ({ "/bin/sleep", "30" }));
        const auto pid = (pid_t) child.processId();

        child.end();

        // Reaped: no longer a child of this process at all.
        EXPECT_EQ (::waitpid (pid, nullptr, WNOHANG), -1) << "pid only: " << pidOnly;
        EXPECT_EQ (errno, ECHILD);
        EXPECT_FALSE (child.isRunning());
    }

    tesk::scan::LaunchedChild::usePidOnlyForTesting (false);

    tesk::scan::LaunchedChild missing;
    EXPECT_FALSE (missing.start ({ "/nonexistent/TeskScanner", "--teskscan:x" }));
    EXPECT_EQ (missing.processId(), 0);
}
