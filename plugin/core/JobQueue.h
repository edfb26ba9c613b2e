#pragma once

#include "core/Cancellation.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

namespace tesk
{
/** One named background thread that runs posted jobs one at a time, in posting order.

    Jobs end through their own stop tests and the queue's cancellation: the queue never
    interrupts a running job, and shutDown() waits for it to return, so nothing a job uses can
    be destroyed under it.
*/
class JobQueue
{
public:
    explicit JobQueue (const juce::String& threadName);
    ~JobQueue();

    /** Queues a job; ignored once the queue is shut down. Any thread. */
    void post (std::function<void()> job);

    /** Drops every job that has not started yet. Any thread. */
    void removePendingJobs();

    /** Whether a job is running or waiting. */
    bool isBusy() const;

    /** Raises the queue's cancellation: from now on the running job, and the waits it is in,
        give up at their next check (Cancellation::forThisThread() on the queue's thread). Jobs
        still waiting keep their turn. Any thread. */
    void cancel() noexcept                  { cancellation.cancel(); }

    /** Cancels, drops the waiting jobs, waits for the running one to return and stops the
        thread. Idempotent. Must not be called from a job. */
    void shutDown();

private:
    class Worker;

    Cancellation cancellation;
    mutable juce::CriticalSection lock;
    std::deque<std::function<void()>> jobs;
    bool running = false, stopped = false;
    juce::WaitableEvent wakeUp;
    std::unique_ptr<Worker> worker;

    void runJobs();

    JUCE_DECLARE_NON_COPYABLE (JobQueue)
};

/** Pauses a running job for a while in short steps, returning early once the stop test is
    true, so a pause never holds up a roll or a closing processor for long. The job's thread. */
void pauseUnlessStopped (int milliseconds, const std::function<bool()>& shouldStop);
}
