#pragma once

#include <juce_core/juce_core.h>

namespace tesk
{
/** When the standalone program saves its state after the chain changed: once the processor's
    change count has stood still for quietMs, or at the latest maxDelayMs after the first
    change not yet saved, so a stream of adjustments (a knob being turned) is still saved
    every few seconds, and a crash or power cut costs at most that much.

    Times are millisecond counter values passed in by the caller, so the rules can be driven
    by a test's own clock; differences are unsigned 32-bit, so a counter wrap does no harm.
    Message thread.
*/
class StateSaveSchedule
{
public:
    static constexpr juce::uint32 defaultQuietMs = 1000, defaultMaxDelayMs = 3000;

    /** The count the saved state already holds (the processor's at start). */
    StateSaveSchedule (juce::uint32 savedCount, juce::uint32 quietMs = defaultQuietMs,
                       juce::uint32 maxDelayMs = defaultMaxDelayMs) noexcept;

    /** Looks at the count now; true when the state is to be saved now. The caller then saves
        and calls saved(). */
    bool isDue (juce::uint32 count, juce::uint32 nowMs) noexcept;

    /** The state as of the count last looked at is saved. */
    void saved() noexcept                           { pending = false; }

private:
    const juce::uint32 quietMs, maxDelayMs;
    juce::uint32 lastSeenCount;
    juce::uint32 firstChangeMs = 0, lastChangeMs = 0;
    bool pending = false;
};
}
