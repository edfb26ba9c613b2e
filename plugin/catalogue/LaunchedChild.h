#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** A child process this process started, held so that it is only ever signalled while it is
    certainly still that process.

    A process id alone is not enough: a host that reaps its children itself (SIGCHLD ignored,
    SA_NOCLDWAIT, a waitpid(-1) loop) can take a dead child's status, after which the system
    may hand the id to any new process. The child is therefore held by a pidfd taken at launch
    (Linux 5.3 and later); where the system has none, by its id and the start time the kernel
    records for it, which no later process with the same id shares.

    Threads: not thread-safe; the owner serialises every call. Any thread may call them, but
    the child asks the system to end it when the thread that started it ends (the helper's
    own PR_SET_PDEATHSIG), so start() runs on a thread that outlives the child. */
class LaunchedChild
{
public:
    LaunchedChild() = default;

    /** Ends and reaps a child still held. */
    ~LaunchedChild();

    /** Starts `arguments[0]` with the rest as its arguments and this process's environment,
        its output and error discarded (a chatty plug-in would fill a pipe nobody reads and
        stall it). Ends a child still held first. False when it could not be started: then
        nothing is held. */
    bool start (const juce::StringArray& arguments);

    /** The held child's process id, 0 when none is held. */
    int processId() const noexcept          { return pid; }

    /** Whether the held child still runs; false once it has ended, whoever reaped it. */
    bool isRunning() const;

    /** Ends the held child with SIGKILL when it still runs, reaps it unless someone else
        already has, and forgets it. Nothing happens to a process that merely took over its id.
        Idempotent. */
    void end();

    /** Whether this system offers pidfds. Any thread. */
    static bool hasProcessHandles();

    /** Makes launches behave as on a system without pidfds (for tests). Any thread. */
    static void usePidOnlyForTesting (bool pidOnly);

private:
    int pid = 0;
    int pidfd = -1;
    juce::int64 startTime = -1;    // the kernel's start time of the child, where there is no pidfd

    bool isStillOurs() const;
    void reap();

    JUCE_DECLARE_NON_COPYABLE (LaunchedChild)
};

/** Whether a process runs (a dead child not yet reaped counts as gone). Any thread. */
bool isProcessRunning (int pid);

/** The kernel's start time of a process (in clock ticks since boot), which no later process
    with the same id shares; -1 when it has none (gone, or reaped). Any thread. */
juce::int64 processStartTime (int pid);
}
