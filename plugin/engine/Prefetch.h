#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

namespace tesk
{
/** The prefetched pick of the next roll, and the count of load requests that tells a running
    prefetch to make way.

    The pick belongs to no slot: the next roll of any slot takes it. It is dropped when the
    folders it was chosen from change; a pick chosen from the old folders that is stored after
    that is refused (see pickEpoch).

    Threads: the pick is stored by the prefetch job on the processor's job thread and taken or
    dropped on the message thread, always under prefetchLock, which is taken alone. The request
    count is an atomic: raised on the message thread, read by stop tests on any thread.
*/
class Prefetch
{
public:
    Prefetch() = default;

    /** Takes the waiting pick out, leaving none. */
    std::optional<juce::PluginDescription> take();

    bool hasPick() const;

    /** The drop count to hand to store(): read it before the choice is made. */
    int pickEpoch() const;

    /** Stores the pick unless a drop came after `epoch` was read; returns whether it did.
        A waiting pick is replaced. */
    bool store (const juce::PluginDescription& pick, int epoch);

    /** Drops the waiting pick, and any pick being chosen meanwhile; returns the dropped one. */
    std::optional<juce::PluginDescription> drop();

    //==============================================================================
    /** A roll or pick request for a slot: a running prefetch stops at its next check. */
    void noteLoadRequested() noexcept           { ++loadRequests; }

    /** The number of load requests so far; a prefetch remembers it and stops once it moved. */
    int loadRequestCount() const noexcept       { return loadRequests.load(); }

private:
    mutable juce::CriticalSection prefetchLock;
    std::optional<juce::PluginDescription> prefetched;     // under prefetchLock
    int drops = 0;                                          // under prefetchLock

    std::atomic<int> loadRequests { 0 };

    JUCE_DECLARE_NON_COPYABLE (Prefetch)
};
}
