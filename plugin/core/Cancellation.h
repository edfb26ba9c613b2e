#pragma once

#include <atomic>
#include <memory>

namespace tesk
{
/** A flag one side raises so that work running elsewhere gives up: a closing processor
    raises its job queue's, and every wait deep inside the catalogue that its job may be in
    (a helper's answer, a helper's start, a folder walk) ends at its next check instead of at
    its time-out. Helpers and their connections are shared by every processor in the process,
    so a processor must end only the waits made for it: the flag travels with the thread
    doing its work rather than living with the helpers.

    Copies share one flag. Threads: any.
*/
class Cancellation
{
public:
    /** A flag nobody has raised yet. */
    Cancellation();

    void cancel() noexcept                  { flag->store (true); }
    bool isCancelled() const noexcept       { return flag->load(); }

    /** The cancellation of the work the calling thread does: its job queue's on a queue's
        thread (or on a thread a job started to share its work), otherwise one that is never
        raised. */
    static Cancellation forThisThread();

    /** Makes a cancellation the calling thread's for the scope's life. */
    class ThreadScope
    {
    public:
        explicit ThreadScope (const Cancellation& cancellation);
        ~ThreadScope();

    private:
        std::shared_ptr<std::atomic<bool>> previous;

        ThreadScope (const ThreadScope&) = delete;
        ThreadScope& operator= (const ThreadScope&) = delete;
    };

private:
    explicit Cancellation (std::shared_ptr<std::atomic<bool>> shared) : flag (std::move (shared)) {}

    std::shared_ptr<std::atomic<bool>> flag;
};
}
