/*
 * Decides when a changed state count is due for saving. It tracks the first and the latest unsaved
 * change times until saved() clears the pending flag.
 */
#include "engine/StateSaveSchedule.h"

namespace tesk
{
StateSaveSchedule::StateSaveSchedule (juce::uint32 savedCount, juce::uint32 quiet, juce::uint32 maxDelay) noexcept
    : quietMs (quiet), maxDelayMs (maxDelay), lastSeenCount (savedCount)
{
}

bool StateSaveSchedule::isDue (juce::uint32 count, juce::uint32 nowMs) noexcept
{
    if (count != lastSeenCount)
    {
        lastSeenCount = count;
        lastChangeMs = nowMs;

        // The first-change time is kept while a save is pending, so the maximum delay counts from
        // the earliest unsaved change.
        if (! pending)
            firstChangeMs = nowMs;

        pending = true;
    }

    // With quiet 1000 and max 3000, changes every 500 ms from 0 never go quiet, so the save falls
    // due at 3000.
    return pending && (nowMs - lastChangeMs >= quietMs || nowMs - firstChangeMs >= maxDelayMs);
}
}
