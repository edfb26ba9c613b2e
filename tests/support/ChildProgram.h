#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace tesk::test
{
/** A program started with extra environment variables, ended by a signal. */
class ChildProgram
{
public:
    ChildProgram (const juce::StringArray& command, const juce::StringPairArray& environment,
                  const juce::File& output = juce::File ("/dev/null"))
    {
        pid = ::fork();

        if (pid == 0)
        {
            // A test process that dies (a crash, a kill at its time-out) takes the program along
            // rather than leaving it running for good.
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);

            // The programs tests start talk a lot on their own outputs; the tests read log files.
            if (const auto null = ::open (output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0600); null >= 0)
            {
                ::dup2 (null, 1);
                ::dup2 (null, 2);
            }

            for (auto& key : environment.getAllKeys())
                ::setenv (key.toRawUTF8(), environment[key].toRawUTF8(), 1);

            std::vector<const char*> argv;
            for (auto& arg : command)
                argv.push_back (arg.toRawUTF8());
            argv.push_back (nullptr);

            ::execv (argv[0], const_cast<char* const*> (argv.data()));
            ::_exit (127);
        }
    }

    ~ChildProgram()         { stop (SIGTERM, 5000); }

    bool isRunning() const  { return pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0; }

    int processId() const   { return pid; }

    /** Sends the signal without waiting. */
    void send (int signal)  { if (pid > 0) ::kill (pid, signal); }

    /** Sends the signal and waits for the end; SIGKILL after the time-out. Returns the wait
        status, or -1 when it had to be killed. */
    int stop (int signal, int timeoutMs)
    {
        if (pid <= 0)
            return exitStatus;

        ::kill (pid, signal);

        for (int waited = 0; waited < timeoutMs; waited += 50)
        {
            if (::waitpid (pid, &exitStatus, WNOHANG) == pid)
            {
                pid = 0;
                return exitStatus;
            }
            juce::Thread::sleep (50);
        }

        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = 0;
        return exitStatus = -1;
    }

private:
    pid_t pid = -1;
    int exitStatus = 0;
};
}
