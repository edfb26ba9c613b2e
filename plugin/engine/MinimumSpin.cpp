/*
 * Works out a minimum spin time in milliseconds from the TESK_MIN_SPIN_MS environment variable,
 * and how much of it remains.
 */
#include "engine/MinimumSpin.h"

#include <cstdlib>

namespace tesk
{
int minimumSpinFrom (const juce::String& text, bool isSet) noexcept
{
    if (! isSet)
        return 1500;

    // Set values are clamped to 0 to 10000.
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) 10000, text.trim().getLargeIntValue());
}

int minimumSpinMs()
{
    const auto* value = std::getenv ("TESK_MIN_SPIN_MS");
    return minimumSpinFrom (value != nullptr ? juce::String::fromUTF8 (value) : juce::String(), value != nullptr);
}

int remainingSpinMs (juce::uint32 rollStartMs, int spinMs, juce::uint32 nowMs) noexcept
{
    // The unsigned difference survives the millisecond counter wrapping; 1000 + 1500 - 2000 gives
    // 500, and a time already past turns negative.
    return (int) (juce::int32) (rollStartMs + (juce::uint32) spinMs - nowMs);
}
}
