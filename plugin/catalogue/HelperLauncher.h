#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tesk::scan
{
/** The thread a helper connection starts its helper processes from. A helper asks the system
    to end it when the thread that started it ends, so helpers are started from a thread that
    lives as long as their connection, never from a batch thread that is gone a moment later.
    One per connection, so several helpers come up at once. */
class HelperLauncher
{
public:
    HelperLauncher();
    ~HelperLauncher();

    /** Runs the job on the launcher thread and waits for it. Any thread but its own. */
    void runAndWait (const std::function<void()>& job);

private:
    void run();

    std::mutex mutex;
    std::condition_variable wake, finished;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
};
}
