#pragma once

#include "catalogue/HelperPipeFolder.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace tesk::scan
{
/** Tesk's end of the pipe to one helper, speaking what the framework's child-process worker in
    the helper expects: its connection header, its start message and its pings.

    The framework's own coordinator cannot be used for a helper that may fail: it launches the
    helper itself and then writes its start message into the pipe, waiting for the whole ping
    time-out (15 s) when the helper never takes its end, and as long again for the kill message
    it sends when dropped. Here the pipe is made first, the helper launched with its name, and
    nothing is written until the helper has greeted; a helper that never did is dropped without
    a word.

    Threads: made, started and destroyed by its owner on one thread at a time (the requester
    holding its connection's request lock). The listener is called on the pipe's reader thread
    (every message but the pings, a closed pipe) and on the ping thread (nothing heard for the
    ping time-out, or a ping that cannot be sent); the destructor waits for both threads, and a
    loss it causes itself is not reported. */
class HelperPipe final : private juce::InterprocessConnection,
                         private juce::Thread
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void helperMessage (const juce::MemoryBlock& message) = 0;
        virtual void helperLost() = 0;
    };

    /** Makes a pipe with a fresh name, in a folder of its own that only this user can enter
        (HelperPipeFolder); check isOpen(). The ping time-out also bounds a write. */
    HelperPipe (Listener& listener, int pingTimeoutMs);

    /** Closes the pipe and stops its threads, without a message to the helper; the pipe's
        folder goes with it. */
    ~HelperPipe() override;

    /** Whether the pipe could be made. */
    bool isOpen() const;

    /** The argument that tells the helper which pipe is its own: one argument, whatever the
        pipe's path holds. */
    juce::String workerArgument() const;

    /** Once the helper has greeted (so it holds its end and nothing written can block): sends
        the start message and begins the pings. */
    void start();

    /** Sends one message; false when it could not be sent. Only after start(). */
    bool send (const juce::MemoryBlock& message);

private:
    void connectionMade() override {}
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;
    void run() override;

    Listener& listener;
    const int pingTimeoutMs;
    HelperPipeFolder folder;        // destroyed after the pipes inside it are closed
    juce::String name;
    bool created = false;
    std::atomic<juce::uint32> lastHeardMs;
    std::atomic<bool> closing { false };

    JUCE_DECLARE_NON_COPYABLE (HelperPipe)
};
}
