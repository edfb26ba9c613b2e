#include "core/JobQueue.h"

#include <gtest/gtest.h>
#include <atomic>
#include <vector>

TEST (JobQueue, RunsJobsOneAtATimeInPostingOrderOnItsNamedThread)
{
    tesk::JobQueue queue ("Tesk scanner");
    juce::CriticalSection lock;
    std::vector<int> order;
    std::atomic<int> concurrent { 0 }, maxConcurrent { 0 };
    juce::StringArray threadNames;
    juce::WaitableEvent done;

    for (int i = 0; i < 20; ++i)
    {
        queue.post ([&, i]
        {
            const int now = ++concurrent;
            maxConcurrent = std::max (maxConcurrent.load(), now);
            juce::Thread::sleep (1);
            {
                const juce::ScopedLock sl (lock);
                order.push_back (i);
                threadNames.addIfNotAlreadyThere (juce::Thread::getCurrentThread()->getThreadName());
            }
            --concurrent;

            if (i == 19)
                done.signal();
        });
    }

    ASSERT_TRUE (done.wait (10000));
    std::vector<int> expected (20);
    std::iota (expected.begin(), expected.end(), 0);
    EXPECT_EQ (order, expected);
    EXPECT_EQ (maxConcurrent.load(), 1);
    EXPECT_EQ (threadNames, juce::StringArray ("Tesk scanner"));
}

TEST (JobQueue, PendingJobsCanBeDroppedAndShutDownWaitsForTheRunningOne)
{
    tesk::JobQueue queue ("Tesk scanner");
    juce::WaitableEvent started, release;
    std::atomic<bool> firstFinished { false }, secondRan { false };

    queue.post ([&] { started.signal(); release.wait (10000); juce::Thread::sleep (100); firstFinished = true; });
    queue.post ([&] { secondRan = true; });
    ASSERT_TRUE (started.wait (5000));
    EXPECT_TRUE (queue.isBusy());

    queue.removePendingJobs();
    release.signal();
    queue.shutDown();

    EXPECT_TRUE (firstFinished.load()) << "shutDown returned before the running job did";
    EXPECT_FALSE (secondRan.load());

    queue.post ([&] { secondRan = true; });
    juce::Thread::sleep (50);
    EXPECT_FALSE (secondRan.load()) << "a queue that was shut down takes no jobs";
}
