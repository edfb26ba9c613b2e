#include "platform/webview/WebViewHelperProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tesk::webview
{
namespace
{
    void closeFd (int& fd)
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

    bool hasExited (int pid)
    {
        int status = 0;
        const auto r = ::waitpid (pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    }
}

std::unique_ptr<HelperProcess> HelperProcess::start (const juce::File& program, FrameHandler onFrame,
                                                     EndHandler onEnded, juce::String& error)
{
    if (! program.existsAsFile())
    {
        error = "the web view program is missing: " + program.getFullPathName();
        return nullptr;
    }

    int toHelper[2] = { -1, -1 }, fromHelper[2] = { -1, -1 };

    if (::pipe2 (toHelper, O_CLOEXEC) != 0 || ::pipe2 (fromHelper, O_CLOEXEC) != 0)
    {
        error = "no pipe for the web view: " + juce::String (std::strerror (errno));
        for (auto* fd : { &toHelper[0], &toHelper[1], &fromHelper[0], &fromHelper[1] })
            closeFd (*fd);
        return nullptr;
    }

    int wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, toHelper[0], 3);
    posix_spawn_file_actions_adddup2 (&actions, fromHelper[1], 4);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&actions, 5);

    // The helper may not inherit a blocked SIGPIPE or SIGKILL-proof mask from this thread.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none;
    sigemptyset (&none);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);

    const auto path = program.getFullPathName();
    const auto parent = juce::String ((int) ::getpid());
    char* argv[] = { const_cast<char*> (path.toRawUTF8()), const_cast<char*> ("--parent"),
                     const_cast<char*> (parent.toRawUTF8()), nullptr };

    pid_t pid = -1;
    const auto spawned = ::posix_spawn (&pid, path.toRawUTF8(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    closeFd (toHelper[0]);
    closeFd (fromHelper[1]);

    if (spawned != 0 || wakeFd < 0)
    {
        error = "the web view program cannot start: " + juce::String (std::strerror (spawned != 0 ? spawned : errno));
        closeFd (toHelper[1]);
        closeFd (fromHelper[0]);
        closeFd (wakeFd);

        if (spawned == 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        return nullptr;
    }

    // Room for a whole state push (about 100 KB) in one write, where the system allows it.
    ::fcntl (toHelper[1], F_SETPIPE_SZ, 1 << 20);
    ::fcntl (fromHelper[0], F_SETPIPE_SZ, 1 << 20);

    ::fcntl (toHelper[1], F_SETFL, ::fcntl (toHelper[1], F_GETFL) | O_NONBLOCK);
    ::fcntl (fromHelper[0], F_SETFL, ::fcntl (fromHelper[0], F_GETFL) | O_NONBLOCK);

    std::unique_ptr<HelperProcess> process (new HelperProcess (pid, toHelper[1], fromHelper[0], wakeFd,
                                                               std::move (onFrame), std::move (onEnded)));
    process->startThread();
    return process;
}

HelperProcess::HelperProcess (int p, int to, int from, int wake, FrameHandler frameHandler, EndHandler endHandler)
    : juce::Thread ("Tesk web view"), pid (p), toHelper (to), fromHelper (from), wakeFd (wake),
      onFrame (std::move (frameHandler)), onEnded (std::move (endHandler))
{
}

HelperProcess::~HelperProcess()
{
    signalThreadShouldExit();
    wake();
    stopThread (-1);

    closeFd (toHelper);      // the helper reads the end of its input as "quit"
    closeFd (fromHelper);
    closeFd (wakeFd);
    endProcess();
}

void HelperProcess::endProcess()
{
    // A short grace lets WebKit take its own processes down in order; after that, kill.
    for (int i = 0; i < 30; ++i)
    {
        if (hasExited (pid))
            return;

        juce::Thread::sleep (10);
    }

    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
}

void HelperProcess::send (std::string frame)
{
    {
        const std::lock_guard<std::mutex> lock (outgoingLock);
        outgoing.push_back (std::move (frame));
    }

    wake();
}

void HelperProcess::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto r = ::write (wakeFd, &one, sizeof (one));
}

void HelperProcess::run()
{
    // A write to a helper that just died must fail with EPIPE, not end Tesk.
    sigset_t pipeSignal;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

    protocol::FrameReader reader;
    std::string writing;        // the frame being written, and how far
    std::size_t written = 0;
    bool canWrite = true;
    std::vector<char> chunk (1 << 16);
    juce::String why;

    while (! threadShouldExit())
    {
        if (written == writing.size() && canWrite)
        {
            const std::lock_guard<std::mutex> lock (outgoingLock);

            if (! outgoing.empty())
            {
                writing = std::move (outgoing.front());
                outgoing.pop_front();
                written = 0;
            }
        }

        const bool wantWrite = canWrite && written < writing.size();
        pollfd fds[] = { { fromHelper, POLLIN, 0 },
                         { wakeFd, POLLIN, 0 },
                         { wantWrite ? toHelper : -1, POLLOUT, 0 } };

        if (::poll (fds, 3, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            why = "poll failed";
            break;
        }

        if (fds[1].revents != 0)
        {
            std::uint64_t count;
            [[maybe_unused]] const auto r = ::read (wakeFd, &count, sizeof (count));
        }

        if (fds[2].revents != 0)
        {
            const auto n = ::write (toHelper, writing.data() + written, writing.size() - written);

            if (n > 0)
                written += (std::size_t) n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                canWrite = false;    // the helper is going; its output will end soon
        }

        if (fds[0].revents != 0)
        {
            const auto n = ::read (fromHelper, chunk.data(), chunk.size());

            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;

            if (n <= 0)
            {
                why = "the web view program stopped";
                break;
            }

            std::vector<protocol::Frame> frames;

            if (! reader.feed (chunk.data(), (std::size_t) n, frames))
            {
                why = "the web view program sent a broken message";
                ::kill (pid, SIGKILL);
                break;
            }

            for (auto& frame : frames)
                onFrame (std::move (frame));
        }
    }

    if (! threadShouldExit())
        onEnded (why);
}
}
