#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tesk
{
/** Parses JSON text from a party that is not trusted, with JUCE's reader: nothing for text
    that is not JSON or is nested more than 64 deep. The reader itself would overflow an
    integer on a number with very many digits and run out of stack on deep nesting; such
    numbers are handed to it in a short form of the same value (too large ones as infinite).
    Any thread. */
std::optional<juce::var> parseJsonSafely (const juce::String& text);
}
