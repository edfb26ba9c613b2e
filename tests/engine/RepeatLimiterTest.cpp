/*
 * Tests a limiter that writes a line at once, holds back its repeats for the interval, then writes
 * it again with the held count and the seconds since its last write; held repeats can also be
 * collected through takeOverdue.
 */
#include "core/RepeatLimiter.h"

#include <gtest/gtest.h>

TEST (RepeatLimiter, FirstLineAtOnceThenOnePerIntervalWithTheCount)
{
    tesk::RepeatLimiter limiter (5000);
    const juce::String nan ("match: \"X\" (slot 1) returned a non-finite sample"), other ("match: ceiling");

    // time, line, what is written ("" for nothing)
    struct Step { juce::uint32 ms; juce::String line; juce::String written; };
    // At 6000 one interval has passed since the write at 1000, so the repeats at 1025, 1075 and
    // 5999 give the count of 3; the 14 s at 20000 runs from that 6000 write.
    const Step steps[] = {
        { 1000,  nan,   nan },
        { 1025,  nan,   {} },
        { 1050,  other, other },                                  // each line counts on its own
        { 1075,  nan,   {} },
        { 5999,  nan,   {} },
        { 6000,  nan,   nan + " (3 more in the last 5 s)" },
        { 6025,  nan,   {} },
        { 20000, nan,   nan + " (1 more in the last 14 s)" },
    };

    for (const auto& step : steps)
        EXPECT_EQ (limiter.pass (step.line, step.ms), step.written) << step.ms;
}

TEST (RepeatLimiter, RepeatsHeldBackAreToldWhenTheEventStops)
{
    tesk::RepeatLimiter limiter (5000);
    const juce::String line ("match: ceiling");

    EXPECT_EQ (limiter.pass (line, 0), line);
    EXPECT_EQ (limiter.pass (line, 100), juce::String());
    EXPECT_EQ (limiter.pass (line, 200), juce::String());

    EXPECT_TRUE (limiter.takeOverdue (4999).isEmpty());
    // One interval after the write at 0, the two repeats held at 100 and 200 come out.
    EXPECT_EQ (limiter.takeOverdue (5000), juce::StringArray (line + " (2 more in the last 5 s)"));
    EXPECT_TRUE (limiter.takeOverdue (9000).isEmpty());

    // Quiet for long enough, the line is news again.
    EXPECT_TRUE (limiter.takeOverdue (16000).isEmpty());
    EXPECT_EQ (limiter.pass (line, 16001), line);
}
