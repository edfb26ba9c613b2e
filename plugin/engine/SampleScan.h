#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace tesk
{
/** Fast whole-block tests of samples, for the audio thread.

    They compare the magnitude bits of each float as an integer: for non-negative floats the
    bit patterns are ordered like the values, and every NaN and infinity lies above the largest
    finite value. Without early exits the loops vectorise, which a per-sample std::isfinite
    with a branch does not.
*/
inline bool anyMagnitudeBitsAbove (const float* samples, int n, juce::uint32 threshold) noexcept
{
    juce::uint32 found = 0;

    for (int i = 0; i < n; ++i)
    {
        juce::uint32 bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found |= (juce::uint32) ((bits & 0x7fffffffu) > threshold);
    }

    return found != 0;
}

/** Whether any of the n samples is a NaN or an infinity. */
inline bool hasNonFinite (const float* samples, int n) noexcept
{
    return anyMagnitudeBitsAbove (samples, n, 0x7f7fffffu);
}

/** Whether any of the n samples lies beyond +-limit or is not finite (limit positive). */
inline bool hasSampleBeyond (const float* samples, int n, float limit) noexcept
{
    juce::uint32 limitBits;
    std::memcpy (&limitBits, &limit, sizeof (limitBits));
    return anyMagnitudeBitsAbove (samples, n, limitBits);
}
}
