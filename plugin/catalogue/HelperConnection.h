#pragma once

#include "catalogue/HelperLauncher.h"
#include "catalogue/HelperPipe.h"
#include "catalogue/LaunchedChild.h"
#include "core/Cancellation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace tesk::scan
{
/** How a request to a helper ended. */
enum class EnumerationStatus : int
{
    ok = 0,           ///< the helper answered; the types (possibly none) are the bundle's
    lost = 1,         ///< the helper died or did not answer in time: counts against the bundle
    unavailable = 2,  ///< no helper could take the request: the caller opens the bundle itself
    cancelled = 3     ///< Tesk is shutting down: no answer, nothing against the bundle, no fallback
};

struct EnumerationResult
{
    EnumerationStatus status = EnumerationStatus::unavailable;
    juce::Array<juce::PluginDescription> types;
};

//==============================================================================
/** One helper process and its pipe. Requests are serialised by the request lock; replies and
    a lost pipe arrive on the pipe's threads and only touch the reply fields.

    A helper is started on demand, confirmed by its greeting (which carries its process id),
    and ended with SIGKILL whenever it is dropped (a helper stuck in a bundle cannot listen to
    a request to quit), then reaped. It is only ever signalled while it is certainly still the
    process that was started (LaunchedChild). */
class Connection : private HelperPipe::Listener
{
public:
    Connection() = default;

    /** Ends the helper before any member goes: the pipe's threads call back into them. */
    ~Connection() override;

    /** Asks the helper for the bundle's types, starting a helper first when none runs (or the
        last one died while idle). Blocks for up to timeoutMs plus the start (at most the
        greeting time-out), or until the requester's cancellation is raised: every wait, for
        another requester's turn on this connection as well, then ends within a wait step
        (`cancelled`), and a helper busy with an answer nobody wants, or still starting, is
        ended with it. Job and batch threads. */
    EnumerationResult request (const juce::File& helper, const juce::String& bundlePath, int timeoutMs,
                               const tesk::Cancellation& cancellation);

    /** Shut-down of the last processor: wakes a waiting request with `cancelled`, then stops
        the helper once that request has let go. Any thread. */
    void cancelAndStop();

    /** The process id of the running helper, 0 when none. Any thread. */
    int helperProcessId() const noexcept       { return helperPid.load(); }

    /** The shut-down generation a request compares against to see it was cancelled. */
    static std::atomic<int>& shutdownGeneration();

private:
    bool startHelper (const juce::File& helper);
    void stopHelper();
    bool helperIsAlive() const;
    bool sendRequest (const juce::String& bundlePath);

    /** Takes the request lock, checking between tries whether the requester gave up
        meanwhile; false when it did (the lock is then not held). */
    bool takeRequestTurn (const tesk::Cancellation& cancellation, int generation);

    // The two halves of a request; the caller holds requestLock.

    /** Sends the request, starting a helper first when none runs; the status to end with when
        it could not be sent, nothing when it was. */
    std::optional<EnumerationStatus> sendToRunningHelper (const juce::File& helper, const juce::String& bundlePath);

    /** Waits for the helper's answer, its death, the time-out or the requester giving up. */
    EnumerationResult awaitReply (const juce::String& bundlePath, int timeoutMs);

    void helperMessage (const juce::MemoryBlock& message) override;
    void helperLost() override;

    HelperLauncher launcher;
    std::timed_mutex requestLock;
    juce::CriticalSection replyLock;
    LaunchedChild child;                         // guarded by requestLock
    std::unique_ptr<HelperPipe> pipe;            // guarded by requestLock
    juce::String pendingPath;
    std::optional<juce::Array<juce::PluginDescription>> reply;
    juce::WaitableEvent replied { true }, greeted { true };
    std::atomic<bool> running { false };
    std::atomic<int> helperPid { 0 }, greetedPid { 0 };
    tesk::Cancellation requestCancellation;      // the running request's; guarded by requestLock
    int requestGeneration = 0;                   // shutdownGeneration() when it began; requestLock

    /** Whether the running request is to give up: its requester's cancellation, or the
        process-wide shut-down. The caller holds requestLock. */
    bool requestGivenUp() const noexcept;

    JUCE_DECLARE_NON_COPYABLE (Connection)
};
}
