/*
 * Runs jobs in turn on one thread that lives as long as the object: runAndWait queues a job and
 * blocks until it has run, and the destructor raises stopping, after which jobs already queued
 * still run before the thread ends.
 */
#include "catalogue/HelperLauncher.h"

namespace tesk::scan
{
// The thread member is declared last, so the mutex, queue and flag exist before run() starts.
HelperLauncher::HelperLauncher() : thread ([this] { run(); })
{
}

HelperLauncher::~HelperLauncher()
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        stopping = true;
    }

    wake.notify_all();
    thread.join();
}

void HelperLauncher::runAndWait (const std::function<void()>& job)
{
    bool done = false;

    std::unique_lock<std::mutex> lock (mutex);
    jobs.push_back ([&]
    {
        job();

        const std::lock_guard<std::mutex> guard (mutex);
        done = true;
        finished.notify_all();
    });
    wake.notify_all();
    finished.wait (lock, [&] { return done; });
}

void HelperLauncher::run()
{
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        wake.wait (lock, [this] { return stopping || ! jobs.empty(); });

        if (jobs.empty())
            return;

        auto job = std::move (jobs.front());
        jobs.pop_front();

        lock.unlock();
        job();
        lock.lock();
    }
}
}
