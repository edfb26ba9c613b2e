#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>

namespace tesk
{
/** Keeps an event that recurs at every audio block (a plug-in returning NaN, a chain running
    past the ceiling) from flooding the log: the first occurrence of a line is written as it
    is, later ones at most once per interval, each with the number held back since the last.

    Threads: one owner thread (the message thread); the clock is passed in.
*/
class RepeatLimiter
{
public:
    explicit RepeatLimiter (juce::uint32 intervalMs = 5000) : interval (intervalMs) {}

    /** The text to log for this occurrence of the line at nowMs, or an empty string when it
        is held back. */
    juce::String pass (const juce::String& line, juce::uint32 nowMs);

    /** Lines reporting repeats still held back whose interval has passed, so a count is told
        even when the event stops recurring. */
    juce::StringArray takeOverdue (juce::uint32 nowMs);

private:
    struct Seen
    {
        juce::uint32 lastWrittenMs = 0;
        int heldBack = 0;
    };

    juce::String withCount (const juce::String& line, Seen& seen, juce::uint32 nowMs) const;

    juce::uint32 interval;
    std::unordered_map<juce::String, Seen> lines;
};
}
