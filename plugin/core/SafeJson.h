#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <optional>

namespace tesk
{
/** What a reading of untrusted JSON may cost beyond its length. */
struct JsonLimits
{
    /** Object members ("key": value pairs) in the whole text. The framework's reader finds a
        member's key by a linear search of its object, and pools every distinct key process-wide
        in a sorted array, so many members cost time by the square of their number. */
    int maxMembers = std::numeric_limits<int>::max();

    /** A "\u0000" or a lone surrogate escape inside a string: false refuses the whole text
        (the framework's reader takes a NUL as the end of the text and fails); true reads it as
        badCharacterMark, so a caller can refuse only the value that holds it. Either way an
        escaped surrogate pair becomes the one character it names. */
    bool markBadCharacters = false;
};

/** Stands for a character the framework cannot hold in a string (see JsonLimits). U+FFFF is
    a noncharacter: no text a page or a file means to send holds it. */
constexpr juce::juce_wchar badCharacterMark = 0xffff;

/** Why a text was not read. */
enum class JsonRefusal
{
    none,
    notJson,            // the framework's reader refused it, or it is not text at all
    tooDeep,            // nested more than 64 deep
    tooManyMembers      // more object members than the limits allow
};

struct JsonReading
{
    std::optional<juce::var> value;
    JsonRefusal refusal = JsonRefusal::none;
};

/** Parses JSON text from a party that is not trusted, with JUCE's reader, in time linear in
    the text's length. The reader itself would overflow an integer on a number with very many
    digits and run out of stack on deep nesting; such numbers are handed to it in a short form
    of the same value (too large ones as infinite) and deep nesting is refused. Any thread. */
JsonReading readJsonSafely (const juce::String& text, const JsonLimits& limits);

/** readJsonSafely with no limits beyond the nesting: the value, or nothing. Any thread. */
std::optional<juce::var> parseJsonSafely (const juce::String& text);
}
