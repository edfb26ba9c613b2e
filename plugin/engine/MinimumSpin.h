#pragma once

#include <juce_core/juce_core.h>

namespace tesk
{
/** The minimum spin in milliseconds for the text of "TESK_MIN_SPIN_MS": 1500 when unset,
    text that is no number reads as 0, kept within 0..10000. Pure. */
int minimumSpinFrom (const juce::String& text, bool isSet) noexcept;

/** The minimum spin from the environment now. Any thread. */
int minimumSpinMs();

/** How much longer a rolled plug-in must wait before it loads: the spin counted from the roll
    request, in 32-bit millisecond-counter arithmetic, so a counter that wrapped between the
    request and now still counts right. Zero or less means load now. Pure. */
int remainingSpinMs (juce::uint32 rollStartMs, int spinMs, juce::uint32 nowMs) noexcept;
}
