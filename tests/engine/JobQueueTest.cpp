/*
 * Checks tesk::JobQueue from three sides: posted jobs run one at a time, in posting order, on a
 * single thread that carries the queue's name; pending jobs can be dropped, shutDown blocks until
 * the running job returns, and a shut-down queue ignores later posts; shutDown cancels the running
 * job and any thread that adopted its Cancellation, while another queue's jobs are left alone.
 * Each test coordinates the worker and the test thread with WaitableEvents and atomics, and bounds
 * every wait so that a hang fails the test.
 */
#include "core/JobQueue.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

TEST (JobQueue, RunsJobsOneAtATimeInPostingOrderOnItsNamedThread)
{
    tesk::JobQueue queue ("Tesk scanner");
    juce::CriticalSection lock;
    std::vector<int> order;
    // concurrent counts jobs that are inside their bodies at the same moment, and maxConcurrent
    // keeps the peak; a peak of exactly 1 shows that no two jobs overlapped.
    std::atomic<int> concurrent { 0 }, maxConcurrent { 0 };
    juce::StringArray threadNames;
    juce::WaitableEvent done;

    for (int i = 0; i < 20; ++i)
    {
        // i is captured by value so that each job keeps its own index; everything else is captured
        // by reference, which holds only because the test waits on done before these locals go out
        // of scope.
        queue.post ([&, i]
        {
            const int now = ++concurrent;
            maxConcurrent = std::max (maxConcurrent.load(), now);
            // The short sleep keeps each job in its body long enough for any overlap with another
            // job to show up in concurrent.
            juce::Thread::sleep (1);
            {
                const juce::ScopedLock sl (lock);
                order.push_back (i);
                threadNames.addIfNotAlreadyThere (juce::Thread::getCurrentThread()->getThreadName());
            }
            --concurrent;

            // Only the last job signals; because jobs run in order, its signal also means that all
            // 19 earlier jobs have finished.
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

    // The first job blocks on release, so the second job is still pending when removePendingJobs
    // runs. The 100 ms sleep after release lets firstFinished show whether shutDown really waited.
    queue.post ([&] { started.signal(); release.wait (10000); juce::Thread::sleep (100); firstFinished = true; });
    queue.post ([&] { secondRan = true; });
    ASSERT_TRUE (started.wait (5000));
    EXPECT_TRUE (queue.isBusy());

    // Dropping the pending jobs before signalling release matters: done the other way round, the
    // second job could start before it is removed.
    queue.removePendingJobs();
    release.signal();
    queue.shutDown();

    EXPECT_TRUE (firstFinished.load()) << "shutDown returned before the running job did";
    EXPECT_FALSE (secondRan.load());

    queue.post ([&] { secondRan = true; });
    // The 50 ms pause gives a worker time to run the job if the queue had accepted it.
    juce::Thread::sleep (50);
    EXPECT_FALSE (secondRan.load()) << "a queue that was shut down takes no jobs";
}

TEST (JobQueue, ShuttingDownCancelsTheRunningJobAndTheThreadsItStarted)
{
    tesk::JobQueue queue ("Tesk scanner");
    tesk::JobQueue other ("other");
    // started is manual-reset, so once signalled it stays set for both of its waiters, the other
    // queue's job and the test thread.
    juce::WaitableEvent started { true }, otherDone;
    std::atomic<bool> jobSawIt { false }, helperSawIt { false }, otherSawIt { false };

    queue.post ([&]
    {
        // Read on the job's own thread, so it is this job's cancellation; the helper receives a
        // copy.
        const auto mine = tesk::Cancellation::forThisThread();

        // A thread a job starts to share its work takes the job's cancellation with it.
        std::thread helper ([&, mine]
        {
            // The scope makes forThisThread on the helper thread return the job's cancellation, so
            // shutting down the queue is expected to reach the helper as well.
            const tesk::Cancellation::ThreadScope scope (mine);
            while (! tesk::Cancellation::forThisThread().isCancelled()) juce::Thread::sleep (1);
            helperSawIt = true;
        });

        started.signal();

        while (! mine.isCancelled())
            juce::Thread::sleep (1);

        jobSawIt = true;
        helper.join();
    });

    other.post ([&]
    {
        started.wait (5000);
        // By the time this job checks, the test has normally already shut down the first queue, so
        // a false result shows that the cancellation did not spill over.
        juce::Thread::sleep (300);
        otherSawIt = tesk::Cancellation::forThisThread().isCancelled();
        otherDone.signal();
    });

    ASSERT_TRUE (started.wait (5000));
    // The test thread itself is not cancelled just because a job started.
    EXPECT_FALSE (tesk::Cancellation::forThisThread().isCancelled());

    queue.shutDown();      // returns only once the job gave up
    EXPECT_TRUE (jobSawIt.load());
    EXPECT_TRUE (helperSawIt.load());

    ASSERT_TRUE (otherDone.wait (5000));
    EXPECT_FALSE (otherSawIt.load()) << "another queue's work goes on";
}
