/*
 * Limits repeats of each distinct line: pass writes a line that is new or whose interval has
 * passed, and otherwise counts it as held back; takeOverdue, called by the owner, reports counts
 * whose interval has passed and forgets quiet lines. Both write through withCount, which appends
 * the count and restarts the interval.
 */
#include "core/RepeatLimiter.h"

namespace tesk
{
juce::String RepeatLimiter::withCount (const juce::String& line, Seen& seen, juce::uint32 nowMs) const
{
    auto text = line;

    // Seconds are rounded: 7400 ms since the last write gives (7400 + 500) / 1000 = 7 s.
    if (seen.heldBack > 0)
        text << " (" << seen.heldBack << " more in the last " << (int) ((nowMs - seen.lastWrittenMs + 500) / 1000) << " s)";

    seen.lastWrittenMs = nowMs;
    seen.heldBack = 0;
    return text;
}

juce::String RepeatLimiter::pass (const juce::String& line, juce::uint32 nowMs)
{
    const auto [found, isNew] = lines.try_emplace (line);
    auto& seen = found->second;

    if (isNew || nowMs - seen.lastWrittenMs >= interval)
        return withCount (line, seen, nowMs);

    ++seen.heldBack;
    return {};
}

juce::StringArray RepeatLimiter::takeOverdue (juce::uint32 nowMs)
{
    juce::StringArray overdue;

    for (auto it = lines.begin(); it != lines.end();)
    {
        auto& seen = it->second;
        const auto age = nowMs - seen.lastWrittenMs;

        if (seen.heldBack > 0 && age >= interval)
            overdue.add (withCount (it->first, seen, nowMs));

        // Quiet for a while: forget it, so the next occurrence is written at once and the
        // table only holds what recurs.
        if (seen.heldBack == 0 && age >= 2 * interval)
            it = lines.erase (it);
        else
            ++it;
    }

    return overdue;
}
}
