#include "catalogue/LaunchedChild.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#ifndef P_PIDFD
 #define P_PIDFD 3
#endif

namespace tesk::scan
{
namespace
{
    std::atomic<bool> pidOnly { false };

    // A child killed with SIGKILL is gone at once unless the kernel holds it in an
    // uninterruptible wait; quitting does not wait longer than this for one that is.
    constexpr int exitWaitMs = 2000;

    int openProcessHandle (int pid)
    {
       #ifdef SYS_pidfd_open
        return (int) ::syscall (SYS_pidfd_open, (pid_t) pid, 0);
       #else
        juce::ignoreUnused (pid);
        errno = ENOSYS;
        return -1;
       #endif
    }

    bool killByHandle (int pidfd)
    {
       #ifdef SYS_pidfd_send_signal
        return ::syscall (SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
       #else
        juce::ignoreUnused (pidfd);
        return false;
       #endif
    }

    bool hasEnded (int pidfd, int waitMs)
    {
        pollfd ready { pidfd, POLLIN, 0 };
        return ::poll (&ready, 1, waitMs) > 0;
    }

    // The fields of /proc/<pid>/stat after the command name, which is in brackets and may
    // hold blanks: the state letter first, the start time twentieth.
    juce::StringArray statFields (int pid)
    {
        // The kernel gives its files no size, so they are read to their end, not by their size.
        juce::FileInputStream in (juce::File ("/proc/" + juce::String (pid) + "/stat"));

        if (! in.openedOk())
            return {};

        const auto stat = in.readEntireStreamAsString();
        return juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    }
}

juce::int64 processStartTime (int pid)
{
    if (pid <= 0)
        return -1;

    const auto fields = statFields (pid);
    return fields.size() > 19 ? fields[19].getLargeIntValue() : -1;
}

bool isProcessRunning (int pid)
{
    if (pid <= 0)
        return false;

    const auto fields = statFields (pid);
    return fields.size() > 0 && ! (fields[0].startsWithChar ('Z') || fields[0].startsWithChar ('X'));
}

bool LaunchedChild::hasProcessHandles()
{
    static const bool available = []
    {
        const auto probe = openProcessHandle ((int) ::getpid());

        if (probe < 0)
            return false;

        ::close (probe);
        return true;
    }();

    return available && ! pidOnly.load();
}

void LaunchedChild::usePidOnlyForTesting (bool useOnlyPids)
{
    pidOnly = useOnlyPids;
}

LaunchedChild::~LaunchedChild()
{
    end();
}

bool LaunchedChild::start (const juce::StringArray& arguments)
{
    end();

    if (arguments.isEmpty())
        return false;

    std::vector<std::string> texts;
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    // A process group of its own: a Ctrl-C in the terminal Tesk (or its host) was started from
    // is not the helper's to take, and a helper ended by it in the middle of a bundle would
    // strike that bundle for nothing. It still dies with Tesk (its own PR_SET_PDEATHSIG).
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init (&attributes);
    ::posix_spawnattr_setpgroup (&attributes, 0);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);

    pid_t child = 0;
    const auto failed = ::posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attributes);

    if (failed != 0 || child <= 0)
        return false;

    pid = (int) child;

    // Taken at once: until the child has ended and been reaped, its id cannot pass to anyone else.
    if (hasProcessHandles())
        pidfd = openProcessHandle (pid);

    if (pidfd < 0)
        startTime = processStartTime (pid);

    return true;
}

bool LaunchedChild::isStillOurs() const
{
    if (pid <= 0)
        return false;

    if (pidfd >= 0)
        return true;

    return startTime >= 0 && processStartTime (pid) == startTime;
}

bool LaunchedChild::isRunning() const
{
    if (! isStillOurs())
        return false;

    if (pidfd >= 0 && hasEnded (pidfd, 0))
        return false;

    // Still its own id. A process being killed shows as a zombie while its other threads are
    // still going, before its pidfd says it has ended.
    return isProcessRunning (pid);
}

void LaunchedChild::end()
{
    if (pid <= 0)
        return;

    if (isRunning())
    {
        if (pidfd >= 0)
            killByHandle (pidfd);
        else
            ::kill ((pid_t) pid, SIGKILL);
    }

    reap();

    if (pidfd >= 0)
        ::close (pidfd);

    pid = 0;
    pidfd = -1;
    startTime = -1;
}

void LaunchedChild::reap()
{
    if (pidfd >= 0)
    {
        if (! hasEnded (pidfd, exitWaitMs))
            return;

        siginfo_t info {};

        for (;;)
        {
            if (::waitid ((idtype_t) P_PIDFD, (id_t) pidfd, &info, WEXITED | WNOHANG) == 0 || errno == ECHILD)
                return;

            if (errno == EINVAL)
                break;      // a kernel with pidfds but without waiting on them (5.3)

            if (errno != EINTR)
                return;
        }

        // It has ended and nothing reaped it yet, so the id is still its own.
        ::waitpid ((pid_t) pid, nullptr, WNOHANG);
        return;
    }

    if (! isStillOurs())
        return;

    for (int waited = 0; waited < exitWaitMs; waited += 10)
    {
        if (::waitpid ((pid_t) pid, nullptr, WNOHANG) != 0)
            return;

        juce::Thread::sleep (10);
    }
}
}
