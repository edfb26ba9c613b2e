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
#include <vector>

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

    /** Starts the program with `input` as its descriptor 3, `output` as its 4, /dev/null as its
        standard input and nothing else inherited, and the arguments after "--parent <pid>".
        Returns 0 or the error number. */
    int spawnHelperProgram (const juce::String& path, const juce::StringArray& arguments,
                            int input, int output, pid_t& pid)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, input, 3);
        posix_spawn_file_actions_adddup2 (&actions, output, 4);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np (&actions, 5);

        // The helper may not inherit a blocked SIGPIPE or SIGKILL-proof mask from this thread.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t none;
        sigemptyset (&none);
        posix_spawnattr_setsigmask (&attributes, &none);
        // A process group of its own, so a Ctrl-C in the terminal reaches Tesk, which ends the
        // helper, rather than the helper too (the editor would only start it again).
        posix_spawnattr_setpgroup (&attributes, 0);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

        juce::StringArray words { path, "--parent", juce::String ((int) ::getpid()) };
        words.addArray (arguments);

        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (const_cast<char*> (word.toRawUTF8()));
        argv.push_back (nullptr);

        const auto spawned = ::posix_spawn (&pid, path.toRawUTF8(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        return spawned;
    }

    /** Our end of a pipe: never blocking, and with room for a whole state push (about 100 KB)
        in one write, where the system allows it. */
    void prepareOurEnd (int fd)
    {
        ::fcntl (fd, F_SETPIPE_SZ, 1 << 20);
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
    }

    /** A write to a helper that just died must fail with EPIPE, not end Tesk. */
    void blockPipeSignalOnThisThread()
    {
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);
    }
}

/** The frame the I/O thread is writing, and how far it got. */
struct HelperProcess::Writing
{
    std::string frame;
    std::size_t written = 0;
    bool canWrite = true;       // false once a write failed: the helper is going

    bool isDone() const noexcept        { return written == frame.size(); }
    bool wantsToWrite() const noexcept  { return canWrite && ! isDone(); }
};

std::unique_ptr<HelperProcess> HelperProcess::start (const juce::File& program, const juce::StringArray& arguments,
                                                     FrameHandler onFrame, EndHandler onEnded, juce::String& error)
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
    pid_t pid = -1;
    const auto spawned = spawnHelperProgram (program.getFullPathName(), arguments, toHelper[0], fromHelper[1], pid);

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

    prepareOurEnd (toHelper[1]);
    prepareOurEnd (fromHelper[0]);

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
    blockPipeSignalOnThisThread();

    protocol::FrameReader reader;
    Writing writing;
    std::vector<char> chunk (1 << 16);
    juce::String why;

    while (! threadShouldExit() && why.isEmpty())
    {
        takeNextFrame (writing);

        pollfd fds[] = { { fromHelper, POLLIN, 0 },
                         { wakeFd, POLLIN, 0 },
                         { writing.wantsToWrite() ? toHelper : -1, POLLOUT, 0 } };

        if (::poll (fds, 3, -1) < 0)
        {
            if (errno != EINTR)
                why = "poll failed";

            continue;
        }

        if (fds[1].revents != 0)
        {
            std::uint64_t count;
            [[maybe_unused]] const auto r = ::read (wakeFd, &count, sizeof (count));
        }

        if (fds[2].revents != 0)
            writeSome (writing);

        if (fds[0].revents != 0)
            why = readFrames (reader, chunk);
    }

    if (! threadShouldExit())
        onEnded (why);
}

void HelperProcess::takeNextFrame (Writing& writing)
{
    if (! writing.isDone() || ! writing.canWrite)
        return;

    const std::lock_guard<std::mutex> lock (outgoingLock);

    if (outgoing.empty())
        return;

    writing.frame = std::move (outgoing.front());
    writing.written = 0;
    outgoing.pop_front();
}

void HelperProcess::writeSome (Writing& writing)
{
    const auto n = ::write (toHelper, writing.frame.data() + writing.written, writing.frame.size() - writing.written);

    if (n > 0)
        writing.written += (std::size_t) n;
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
        writing.canWrite = false;    // the helper is going; its output will end soon
}

juce::String HelperProcess::readFrames (protocol::FrameReader& reader, std::vector<char>& chunk)
{
    const auto n = ::read (fromHelper, chunk.data(), chunk.size());

    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return {};

    if (n <= 0)
        return "the web view program stopped";

    std::vector<protocol::Frame> frames;

    if (! reader.feed (chunk.data(), (std::size_t) n, frames))
    {
        ::kill (pid, SIGKILL);
        return "the web view program sent a broken message";
    }

    for (auto& frame : frames)
        onFrame (std::move (frame));

    return {};
}
}
