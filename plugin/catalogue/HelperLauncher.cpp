#include "catalogue/HelperLauncher.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tesk::scan
{
namespace
{
    class Launcher
    {
    public:
        Launcher() : thread ([this] { run(); }) {}

        ~Launcher()
        {
            {
                const std::lock_guard<std::mutex> guard (mutex);
                stopping = true;
            }

            wake.notify_all();
            thread.join();
        }

        void runAndWait (const std::function<void()>& job)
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

    private:
        void run()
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

        std::mutex mutex;
        std::condition_variable wake, finished;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        std::thread thread;
    };
}

void runOnLauncherThread (const std::function<void()>& job)
{
    static Launcher launcher;
    launcher.runAndWait (job);
}
}
