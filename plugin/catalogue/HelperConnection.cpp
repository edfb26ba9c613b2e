#include "catalogue/HelperConnection.h"
#include "catalogue/HelperProtocol.h"
#include "catalogue/LaunchedChild.h"
#include "core/Log.h"
#include "core/UserFileReading.h"

#include <string>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesk::scan
{
namespace
{
    constexpr int pingTimeoutMs = 15000;
    constexpr int greetingTimeoutMs = 5000;
    constexpr int waitStepMs = 100;

    // A helper that failed to start costs its caller up to the ping time-out plus the greeting
    // wait; after a failure the connection does without one for a while instead of paying that
    // for every bundle.
    constexpr juce::uint32 restartPauseMs = 60000;

    // Another child of the host that started at the same moment is left alone: ours carries
    // the pipe's argument, or has already ended and has no command line left.
    bool isUnconfirmedHelper (int pid)
    {
        // The kernel gives its files no size, so they are read to their end, not by their size.
        juce::FileInputStream in (juce::File ("/proc/" + juce::String (pid) + "/cmdline"));

        if (! in.openedOk())
            return false;

        juce::MemoryBlock commandLine;
        in.readIntoMemoryBlock (commandLine);

        const std::string text ((const char*) commandLine.getData(), commandLine.getSize());
        return text.empty() || text.find (protocol::pipeArgumentPrefix) != std::string::npos;
    }
}

bool isProcessRunning (int pid)
{
    if (pid <= 0)
        return false;

    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();

    if (stat.isEmpty())
        return false;

    // The state letter follows the command name, which is in brackets and may hold blanks.
    const auto state = stat.fromLastOccurrenceOf (")", false, false).trimStart();
    return ! (state.startsWithChar ('Z') || state.startsWithChar ('X'));
}

std::atomic<int>& Connection::shutdownGeneration()
{
    static std::atomic<int> generation { 0 };
    return generation;
}

Connection::~Connection()
{
    const juce::ScopedLock sl (requestLock);
    stopHelper();
}

bool Connection::helperIsAlive() const
{
    return isProcessRunning (helperPid.load());
}

bool Connection::startHelper (const juce::File& helper)
{
    // One whose pipe was lost may still run: it goes before its successor comes.
    stopHelper();
    greeted.reset();
    greetedPid = 0;

    bool launched = false;
    int launchedPid = 0;

    // The framework keeps the child's id to itself, and a program that never greets never
    // tells it: the launch finds its own child. Output discarded: a chatty plug-in would fill a
    // pipe nobody reads and stall the helper.
    launcher.runAndWait ([&]
    {
        launchedPid = launchAndFindChild ([&] { launched = launchWorkerProcess (helper, protocol::pipeId, pingTimeoutMs, 0); },
                                          availableChildSearch());
    });

    // The framework reports success once the process is forked; only the greeting says the
    // helper really runs and is listening.
    auto waitedMs = 0;

    while (launched && ! greeted.wait (waitStepMs) && waitedMs < greetingTimeoutMs && ! requestGivenUp())
        waitedMs += waitStepMs;

    // The greeting confirms the child the launch started; when that child could not be told,
    // the greeting alone names the helper.
    const auto greeter = greetedPid.load();
    const auto confirmed = greeter > 0 && (launchedPid == 0 || greeter == launchedPid);

    if (launched && confirmed && ! requestGivenUp())
    {
        helperPid = greeter;
        failedStartAt.reset();
        running = true;
        return true;
    }

    // One that never greeted is still our child, running or waiting to be reaped.
    if (launchedPid > 0 && isUnconfirmedHelper (launchedPid))
        helperPid = launchedPid;

    stopHelper();

    if (! requestGivenUp())
    {
        failedStartAt = juce::Time::getMillisecondCounter();
        teskLog ("scan: could not start the helper at " + helper.getFullPathName()
                 + " - falling back to opening bundles in this process");
    }

    return false;
}

void Connection::stopHelper()
{
    const auto pid = helperPid.exchange (0);

    if (pid > 0)
        ::kill ((pid_t) pid, SIGKILL);

    killWorkerProcess();
    running = false;

    if (pid > 0)
        ::waitpid ((pid_t) pid, nullptr, 0);
}

bool Connection::sendRequest (const juce::String& bundlePath)
{
    {
        const juce::ScopedLock sl (replyLock);
        pendingPath = bundlePath;
        reply.reset();
    }

    replied.reset();
    return sendMessageToWorker ({ bundlePath.toRawUTF8(), bundlePath.getNumBytesAsUTF8() });
}

bool Connection::requestGivenUp() const noexcept
{
    return requestCancellation.isCancelled() || shutdownGeneration().load() != requestGeneration;
}

EnumerationResult Connection::request (const juce::File& helper, const juce::String& bundlePath, int timeoutMs,
                                       const tesk::Cancellation& cancellation)
{
    const juce::ScopedLock sl (requestLock);
    requestCancellation = cancellation;
    requestGeneration = shutdownGeneration().load();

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

            if (failedStartAt.has_value() && juce::Time::getMillisecondCounter() - *failedStartAt < restartPauseMs)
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

        // Dead helpers are noticed here within a step, even while the message thread, which
        // the framework reports its losses on, is busy.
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

    const juce::ScopedLock sl (requestLock);
    stopHelper();
}

void Connection::handleMessageFromWorker (const juce::MemoryBlock& message)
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

    for (auto* child : xml->getChildIterator())
    {
        juce::PluginDescription type;

        if (type.loadFromXml (*child))
            types.add (type);
    }

    reply = std::move (types);
    replied.signal();
}

void Connection::handleConnectionLost()
{
    {
        const juce::ScopedLock sl (replyLock);
        reply.reset();
        running = false;
    }

    replied.signal();
}
}
