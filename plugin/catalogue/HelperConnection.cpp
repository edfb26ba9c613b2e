#include "catalogue/HelperConnection.h"
#include "catalogue/HelperProtocol.h"
#include "core/Log.h"
#include "core/UserFileReading.h"

#include <chrono>

namespace tesk::scan
{
namespace
{
    constexpr int pingTimeoutMs = 15000;
    constexpr int greetingTimeoutMs = 5000;
    constexpr int waitStepMs = 100;
}

std::atomic<int>& Connection::shutdownGeneration()
{
    static std::atomic<int> generation { 0 };
    return generation;
}

Connection::~Connection()
{
    const std::lock_guard<std::timed_mutex> sl (requestLock);
    stopHelper();
}

bool Connection::helperIsAlive() const
{
    return child.isRunning();
}

bool Connection::startHelper (const juce::File& helper)
{
    // One whose pipe was lost may still run: it goes before its successor comes.
    stopHelper();
    greeted.reset();
    greetedPid = 0;

    // The pipe comes first, so the helper can be told its name; nothing is written into it
    // before the helper has greeted, so nothing here waits on a helper that never takes it.
    pipe = std::make_unique<HelperPipe> (static_cast<HelperPipe::Listener&> (*this), pingTimeoutMs);
    bool launched = false;

    if (pipe->isOpen())
        launcher.runAndWait ([&] { launched = child.start ({ helper.getFullPathName(), pipe->workerArgument() }); });

    // Only the greeting says the helper really runs and listens; one that ended meanwhile,
    // or a requester that gave up, ends the wait at the next step.
    auto waitedMs = 0;

    while (launched && ! greeted.wait (waitStepMs) && waitedMs < greetingTimeoutMs && ! requestGivenUp()
           && child.isRunning())
        waitedMs += waitStepMs;

    if (launched && greetedPid.load() == child.processId() && ! requestGivenUp())
    {
        pipe->start();
        helperPid = child.processId();
        running = true;
        return true;
    }

    stopHelper();

    if (! requestGivenUp())
        teskLog ("scan: could not start the helper at " + helper.getFullPathName()
                 + " - falling back to opening bundles in this process");

    return false;
}

void Connection::stopHelper()
{
    running = false;
    helperPid = 0;

    // The process goes first: with nobody at the other end, nothing the pipe's threads are
    // still writing can wait for it.
    child.end();
    pipe.reset();
}

bool Connection::sendRequest (const juce::String& bundlePath)
{
    {
        const juce::ScopedLock sl (replyLock);
        pendingPath = bundlePath;
        reply.reset();
    }

    replied.reset();
    return pipe != nullptr && pipe->send ({ bundlePath.toRawUTF8(), bundlePath.getNumBytesAsUTF8() });
}

bool Connection::requestGivenUp() const noexcept
{
    return requestCancellation.isCancelled() || shutdownGeneration().load() != requestGeneration;
}

bool Connection::takeRequestTurn (const tesk::Cancellation& cancellation, int generation)
{
    // Another requester, perhaps another processor's, may hold this connection for as long as
    // its helper takes to give up on a bundle: a closing requester must not wait for that.
    while (! requestLock.try_lock_for (std::chrono::milliseconds (waitStepMs)))
        if (cancellation.isCancelled() || shutdownGeneration().load() != generation)
            return false;

    return true;
}

EnumerationResult Connection::request (const juce::File& helper, const juce::String& bundlePath, int timeoutMs,
                                       const tesk::Cancellation& cancellation)
{
    const auto generation = shutdownGeneration().load();

    if (! takeRequestTurn (cancellation, generation))
        return { EnumerationStatus::cancelled, {} };

    const std::lock_guard<std::timed_mutex> sl (requestLock, std::adopt_lock);
    requestCancellation = cancellation;
    requestGeneration = generation;

    if (requestGivenUp())
        return { EnumerationStatus::cancelled, {} };

    if (const auto unsent = sendToRunningHelper (helper, bundlePath))
        return { *unsent, {} };

    return awaitReply (bundlePath, timeoutMs);
}

std::optional<EnumerationStatus> Connection::sendToRunningHelper (const juce::File& helper, const juce::String& bundlePath)
{
    // A helper that died while idle is not the bundle's doing: it is replaced, and the request
    // goes to the fresh one.
    for (int attempt = 0;; ++attempt)
    {
        if (running && ! helperIsAlive())
            stopHelper();

        if (! running)
        {
            if (! helper.existsAsFile())
                return EnumerationStatus::unavailable;

            if (! startHelper (helper))
                return requestGivenUp() ? EnumerationStatus::cancelled : EnumerationStatus::unavailable;
        }

        if (sendRequest (bundlePath))
            return std::nullopt;

        stopHelper();

        if (attempt > 0)
            return EnumerationStatus::unavailable;
    }
}

EnumerationResult Connection::awaitReply (const juce::String& bundlePath, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        const auto signalled = replied.wait (waitStepMs);

        if (signalled)
        {
            const juce::ScopedLock rl (replyLock);

            if (reply.has_value())
                return { EnumerationStatus::ok, *reply };
        }

        // The helper is still busy with the bundle, maybe stuck in it: it goes now, so the
        // next request, perhaps another processor's, gets a fresh one instead of waiting.
        if (requestGivenUp())
        {
            stopHelper();
            return { EnumerationStatus::cancelled, {} };
        }

        // Dead helpers are noticed here within a step, long before their pings are missed.
        if (signalled || ! helperIsAlive())
        {
            stopHelper();
            return { EnumerationStatus::lost, {} };
        }

        if ((int) (juce::Time::getMillisecondCounter() - deadline) >= 0)
        {
            teskLog ("scan: the helper did not answer for " + bundlePath.fromLastOccurrenceOf ("/", false, false)
                     + " within " + juce::String (timeoutMs / 1000) + "s - killing it");
            stopHelper();
            teskLog ("scan: helper killed; the next bundle starts a fresh one");
            return { EnumerationStatus::lost, {} };
        }
    }
}

void Connection::cancelAndStop()
{
    replied.signal();

    const std::lock_guard<std::timed_mutex> sl (requestLock);
    stopHelper();
}

void Connection::helperMessage (const juce::MemoryBlock& message)
{
    const auto text = juce::String::createStringFromData (message.getData(), (int) message.getSize());
    // Whatever a plug-in inside the helper writes may end up here: nothing nested deeply
    // enough to overflow this thread's stack reaches the framework's recursive reader.
    const auto xml = tesk::parseXmlWithDepthLimit (text, tesk::maxUserXmlDepth);

    if (xml == nullptr)
        return;

    if (xml->hasTagName (protocol::greetingTag))
    {
        greetedPid = xml->getIntAttribute (protocol::greetingPidAttribute);
        greeted.signal();
        return;
    }

    const juce::ScopedLock sl (replyLock);

    if (! xml->hasTagName (protocol::typesTag) || xml->getStringAttribute (protocol::typesPathAttribute) != pendingPath)
        return;

    juce::Array<juce::PluginDescription> types;

    for (auto* element : xml->getChildIterator())
    {
        juce::PluginDescription type;

        if (type.loadFromXml (*element))
            types.add (type);
    }

    reply = std::move (types);
    replied.signal();
}

void Connection::helperLost()
{
    {
        const juce::ScopedLock sl (replyLock);
        reply.reset();
        running = false;
    }

    replied.signal();
}
}
