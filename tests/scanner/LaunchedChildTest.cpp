// Telling the child process a launch started from the other children of this process, with
// launches running on several threads at once.

#include "catalogue/LaunchedChild.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    using tesk::scan::ChildSearch;

    pid_t startSleeper()
    {
        pid_t pid = 0;
        char* const argv[] = { (char*) "sleep", (char*) "30", nullptr };
        return ::posix_spawn (&pid, "/bin/sleep", nullptr, nullptr, argv, environ) == 0 ? pid : 0;
    }

    void endChild (pid_t pid)
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }
}

TEST (LaunchedChild, EveryConcurrentLaunchFindsItsOwnChild)
{
    for (const auto search : { ChildSearch::launchingThread, ChildSearch::wholeProcess })
    {
        SCOPED_TRACE (search == ChildSearch::launchingThread ? "launching thread" : "whole process");

        // Another child of this process, started before and alive throughout.
        const auto bystander = startSleeper();
        ASSERT_GT (bystander, 0);

        constexpr int launchers = 4;
        std::vector<pid_t> started (launchers, 0);
        std::vector<int> found (launchers, -1);
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < launchers; ++i)
        {
            threads.emplace_back ([&, i]
            {
                for (++ready; ready < launchers;)
                    std::this_thread::yield();

                found[(size_t) i] = tesk::scan::launchAndFindChild ([&] { started[(size_t) i] = startSleeper(); }, search);
            });
        }

        for (auto& thread : threads)
            thread.join();

        for (int i = 0; i < launchers; ++i)
        {
            EXPECT_GT (started[(size_t) i], 0);
            EXPECT_EQ (found[(size_t) i], started[(size_t) i]) << "launcher " << i;
            endChild (started[(size_t) i]);
        }

        // A launch that started nothing has no child to name.
        EXPECT_EQ (tesk::scan::launchAndFindChild ([] {}, search), 0);
        endChild (bystander);
    }
}
