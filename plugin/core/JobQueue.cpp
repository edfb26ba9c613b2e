/*
 * Runs posted jobs one at a time on a single worker thread, in posting order, from a deque kept
 * under one lock. An event wakes the worker when a job arrives or the queue shuts down. Each job
 * runs with the queue's cancellation as its thread's, so waits deep inside it can see it.
 */
#include "core/JobQueue.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace tesk
{
class JobQueue::Worker final : public juce::Thread
{
public:
    Worker (JobQueue& q, const juce::String& name) : juce::Thread (name), queue (q) {}
    void run() override
    {
        // The scope lasts the worker's whole life, so every job finds this queue's flag through
        // Cancellation::forThisThread.
        const Cancellation::ThreadScope scope (queue.cancellation);
        queue.runJobs();
    }

private:
    JobQueue& queue;
};

JobQueue::JobQueue (const juce::String& threadName)
    : worker (std::make_unique<Worker> (*this, threadName))
{
    worker->startThread();
}

JobQueue::~JobQueue()
{
    shutDown();
}

void JobQueue::post (std::function<void()> job)
{
    {
        const juce::ScopedLock sl (lock);

        if (stopped)
            return;

        jobs.push_back (std::move (job));
    }

    // The event is signalled outside the lock; a signal given while the worker is busy stays set,
    // so its next wait returns at once and it finds the job.
    wakeUp.signal();
}

void JobQueue::removePendingJobs()
{
    const juce::ScopedLock sl (lock);
    jobs.clear();
}

bool JobQueue::isBusy() const
{
    const juce::ScopedLock sl (lock);
    return running || ! jobs.empty();
}

void JobQueue::shutDown()
{
    cancel();

    {
        const juce::ScopedLock sl (lock);
        stopped = true;
        jobs.clear();
    }

    wakeUp.signal();

    // No time-out: a job may still be using its owner's members, so it has to return first.
    // Every job's stop test turns true once its owner starts shutting down.
    worker->stopThread (-1);
}

void JobQueue::runJobs()
{
    for (;;)
    {
        std::function<void()> job;

        {
            const juce::ScopedLock sl (lock);

            if (stopped)
                return;

            if (! jobs.empty())
            {
                job = std::move (jobs.front());
                jobs.pop_front();
                // running is set under the same lock that takes the job, so isBusy never sees an
                // empty deque without the taken job flagged.
                running = true;
            }
        }

        if (job == nullptr)
        {
            wakeUp.wait (-1);
            continue;
        }

        job();

        const juce::ScopedLock sl (lock);
        running = false;
    }
}

void pauseUnlessStopped (int milliseconds, const std::function<bool()>& shouldStop)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    for (;;)
    {
        const auto left = until - juce::Time::getMillisecondCounterHiRes();

        // The stop test is checked before each step, so a test that is already true returns
        // without sleeping; the steps are at most 25 ms, so a 60 ms pause sleeps about 25, 25,
        // then 10.
        if (left <= 0.0 || (shouldStop != nullptr && shouldStop()))
            return;

        std::this_thread::sleep_for (std::chrono::milliseconds (juce::jmin (25, (int) std::ceil (left))));
    }
}
}
