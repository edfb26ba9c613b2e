/*
 * Tracks one settle period with atomics. noteAdjusted stamps the latest time from any thread and
 * opens a period. check, on the message thread, reports waiting, settled or capped and closes the
 * period when it ends.
 */
#include "engine/SettleWatch.h"

namespace tesk
{
// The cap is raised to at least the settle time. For example, settle 500 with cap 200 gives a cap
// of 500.
SettleWatch::SettleWatch (int settle, int cap) noexcept
    : settleMs (settle), settleCapMs (juce::jmax (settle, cap))
{
}

bool SettleWatch::noteAdjusted (juce::uint32 nowMs) noexcept
{
    lastAdjustMs = nowMs;

    // exchange returns the old flag, so only the call that opens a period records its first time
    // and returns true.
    if (settling.exchange (true))
        return false;

    firstAdjustMs = nowMs;
    return true;
}

SettleWatch::Check SettleWatch::check (juce::uint32 nowMs) noexcept
{
    if (! settling.load())
        return {};

    const juce::uint32 sinceLast = nowMs - lastAdjustMs.load();
    const juce::uint32 sinceFirst = nowMs - firstAdjustMs.load();

    // With settle 300 and cap 2000, a first adjustment at 0 and a last at 1000: at 1200 the check
    // keeps waiting. At 1300 it settles after 300.
    if (sinceLast < (juce::uint32) settleMs && sinceFirst < (juce::uint32) settleCapMs)
        return { Outcome::waiting, 0 };

    settling = false;

    // When both limits are reached, the outcome is reported as settled.
    if (sinceLast >= (juce::uint32) settleMs)
        return { Outcome::settled, sinceLast };

    return { Outcome::capped, sinceFirst };
}

juce::String SettleWatch::describe (const Check& c)
{
    // Any outcome other than settled is worded as capped.
    const auto how = c.outcome == Outcome::settled ? "settled after " : "still reporting after ";
    return "match: a plug-in was adjusted (" + juce::String (how) + juce::String (c.elapsedMs)
           + "ms) - measuring the chain again";
}
}
