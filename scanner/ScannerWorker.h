#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

/** The helper's end of the pipe to Tesk: queues the bundle paths Tesk sends, opens them one
    by one on the message thread and answers each with a TYPES document of its plug-in types.

    Opening runs the bundle's own code, which may hang the message thread; a watchdog thread
    then notices a lost connection and ends the process, so a helper never outlives the Tesk
    that asked it. */
class ScannerWorker : public juce::ChildProcessWorker,
                      private juce::AsyncUpdater
{
public:
    ScannerWorker();
    ~ScannerWorker() override;

    /** Pipe reader thread: queues a request. */
    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;

    /** Tells Tesk this helper is up, with its process id: the first message, sent as soon as
        the pipe is joined. Tesk writes nothing into the pipe before it, so a helper that never
        gets this far costs Tesk no blocked write. Message thread. */
    void greet();

    /** Reader thread (closed pipe) or message thread (stopped pings, kill message). */
    void handleConnectionLost() override;

    /** The reply for one bundle: a TYPES element holding its types. Pure; any thread. */
    static juce::String createReply (const juce::String& path, const juce::OwnedArray<juce::PluginDescription>& types);

private:
    void handleAsyncUpdate() override;
    void openAndAnswer (const juce::String& path);
    void watchOpenings();

    juce::CriticalSection lock;
    juce::StringArray pending;

    std::atomic<bool> opening { false }, stopWatching { false };
    std::thread watchdog;
};
