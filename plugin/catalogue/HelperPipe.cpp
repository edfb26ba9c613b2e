#include "catalogue/HelperPipe.h"
#include "catalogue/HelperProtocol.h"

namespace tesk::scan
{
namespace
{
    // What the framework's child-process worker expects of its coordinator: the header of
    // every message, and the control messages it knows, each eight bytes.
    constexpr juce::uint32 connectionHeader = 0x712baf04;
    constexpr size_t controlMessageSize = 8;
    const juce::MemoryBlock startMessage { "__ipc_st", controlMessageSize };
    const juce::MemoryBlock pingMessage { "__ipc_p_", controlMessageSize };

    constexpr int pingIntervalMs = 1000;
    constexpr int nameAttempts = 4;
}

HelperPipe::HelperPipe (Listener& l, int pingTimeout)
    : juce::InterprocessConnection (false, connectionHeader),
      juce::Thread ("Tesk helper ping"),
      listener (l),
      pingTimeoutMs (pingTimeout),
      lastHeardMs (juce::Time::getMillisecondCounter())
{
    for (int attempt = 0; attempt < nameAttempts && folder.exists() && ! created; ++attempt)
    {
        // The framework's own form of name, as a full path into our private folder.
        name = folder.pathFor ("p" + juce::String::toHexString (juce::Random().nextInt64()));
        created = createPipe (name, pingTimeoutMs, true);
    }
}

HelperPipe::~HelperPipe()
{
    closing = true;
    signalThreadShouldExit();
    notify();

    // Closing the pipe also ends a ping still waiting to be written.
    disconnect (-1, Notify::no);
    stopThread (pingTimeoutMs + pingIntervalMs);
}

bool HelperPipe::isOpen() const
{
    return created && isConnected();
}

juce::String HelperPipe::workerArgument() const
{
    return protocol::pipeArgumentPrefix + name;
}

void HelperPipe::start()
{
    lastHeardMs = juce::Time::getMillisecondCounter();
    sendMessage (startMessage);
    startThread (juce::Thread::Priority::low);
}

bool HelperPipe::send (const juce::MemoryBlock& message)
{
    return sendMessage (message);
}

void HelperPipe::messageReceived (const juce::MemoryBlock& message)
{
    lastHeardMs = juce::Time::getMillisecondCounter();

    if (! message.matches (pingMessage.getData(), pingMessage.getSize()))
        listener.helperMessage (message);
}

void HelperPipe::connectionLost()
{
    if (! closing)
        listener.helperLost();
}

void HelperPipe::run()
{
    // A helper whose message thread is stuck in a bundle still pings from its own thread:
    // silence means the process is gone or frozen.
    while (! threadShouldExit())
    {
        const auto silentMs = juce::Time::getMillisecondCounter() - lastHeardMs.load();

        if ((int) silentMs > pingTimeoutMs || ! sendMessage (pingMessage))
        {
            if (! closing)
                listener.helperLost();

            return;
        }

        wait (pingIntervalMs);
    }
}
}
