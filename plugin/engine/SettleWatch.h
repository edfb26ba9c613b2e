#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tesk
{
/** Waits for a hosted plug-in's adjustments to settle before the chain is measured again.

    The first adjustment starts a settle period; every further one moves its end. The period
    ends once settleMs passed without an adjustment, or settleCapMs since its first one, so a
    plug-in that never stops reporting is still re-measured regularly. Times are millisecond
    counter values passed in by the caller, so the rules can be driven by a test's own clock;
    differences are unsigned 32-bit, so a counter wrap does no harm.

    noteAdjusted() may run on any thread (hosted plug-ins report on whatever thread they use);
    check() runs on the message thread.
*/
class SettleWatch
{
public:
    enum class Outcome { idle, waiting, settled, capped };

    struct Check
    {
        Outcome outcome = Outcome::idle;
        juce::uint32 elapsedMs = 0;     // since the last adjustment (settled) or the first (capped)
    };

    SettleWatch (int settleMs, int settleCapMs) noexcept;

    /** Notes one adjustment; returns true when it started a new settle period. Any thread. */
    bool noteAdjusted (juce::uint32 nowMs) noexcept;

    /** Whether the period is over; ends it when it is. Message thread. */
    Check check (juce::uint32 nowMs) noexcept;

    /** Drops a running period without re-measuring. */
    void cancel() noexcept                            { settling = false; }

    bool isSettling() const noexcept                  { return settling.load(); }

    /** The log line for a period that ended. */
    static juce::String describe (const Check& check);

private:
    const int settleMs, settleCapMs;
    std::atomic<juce::uint32> lastAdjustMs { 0 }, firstAdjustMs { 0 };
    std::atomic<bool> settling { false };

    JUCE_DECLARE_NON_COPYABLE (SettleWatch)
};
}
