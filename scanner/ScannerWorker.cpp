#include "ScannerWorker.h"
#include "../plugin/catalogue/HelperProtocol.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace
{
    juce::MemoryBlock utf8Message (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // The pipe's own keep-alive bytes: the coordinator's pipe swallows them, so they cost
    // nothing but tell whether anyone is still at the other end.
    const juce::MemoryBlock keepAlive { "__ipc_p_", 8 };

    void endNow()
    {
        std::_Exit (0);
    }
}

ScannerWorker::ScannerWorker()
    : watchdog ([this] { watchOpenings(); })
{
}

ScannerWorker::~ScannerWorker()
{
    stopWatching = true;
    watchdog.join();
    cancelPendingUpdate();
}

void ScannerWorker::handleMessageFromCoordinator (const juce::MemoryBlock& message)
{
    if (message.getSize() == 0)
        return;

    {
        const juce::ScopedLock sl (lock);
        pending.add (juce::String::createStringFromData (message.getData(), (int) message.getSize()));
    }

    triggerAsyncUpdate();
}

void ScannerWorker::greet()
{
    juce::XmlElement hello (tesk::scan::protocol::greetingTag);
    hello.setAttribute (tesk::scan::protocol::greetingPidAttribute, (int) ::getpid());
    sendMessageToCoordinator (utf8Message (hello.toString()));
}

void ScannerWorker::handleConnectionLost()
{
    // The message thread is stuck inside a bundle: nobody waits for its answer any more.
    if (opening && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
        endNow();

    juce::JUCEApplicationBase::quit();
}

void ScannerWorker::handleAsyncUpdate()
{
    for (;;)
    {
        juce::String path;

        {
            const juce::ScopedLock sl (lock);

            if (pending.isEmpty())
                return;

            path = pending[0];
            pending.remove (0);
        }

        openAndAnswer (path);
    }
}

void ScannerWorker::openAndAnswer (const juce::String& path)
{
    const auto crashOn = juce::SystemStats::getEnvironmentVariable ("TESK_SCANNER_CRASH_ON", {}).trim();

    if (crashOn.isNotEmpty() && path.containsIgnoreCase (crashOn))
    {
        std::cerr << "TeskScanner: dying on " << path << " as asked (TESK_SCANNER_CRASH_ON)" << std::endl;
        std::abort();
    }

    juce::OwnedArray<juce::PluginDescription> types;

    {
        juce::VST3PluginFormat format;
        opening = true;

        // A bundle that throws leaves its own state unknown: dying lets Tesk see the loss at
        // once instead of waiting out its time-out for an answer that never comes.
        try
        {
            format.findAllTypesForFile (types, path);
        }
        catch (...)
        {
            std::abort();
        }

        opening = false;
    }

    sendMessageToCoordinator (utf8Message (createReply (path, types)));
}

juce::String ScannerWorker::createReply (const juce::String& path, const juce::OwnedArray<juce::PluginDescription>& types)
{
    juce::XmlElement reply (tesk::scan::protocol::typesTag);
    reply.setAttribute (tesk::scan::protocol::typesPathAttribute, path);

    for (auto* type : types)
        if (type != nullptr)
            reply.addChildElement (type->createXml().release());

    return reply.toString();
}

void ScannerWorker::watchOpenings()
{
    const auto parent = ::getppid();

    while (! stopWatching)
    {
        juce::Thread::sleep (250);

        if (! opening)
            continue;

        // Tesk is gone, or has dropped the pipe: the bundle's answer has no one to go to.
        if (::getppid() != parent || ! sendMessageToCoordinator (keepAlive))
            endNow();
    }
}
