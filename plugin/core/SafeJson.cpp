#include "core/SafeJson.h"

namespace tesk
{
namespace
{
constexpr int maxNesting = 64;

/** A number as JUCE's reader can take it: unchanged when short enough, otherwise the same
    value with one integer digit (or an infinite or zero one beyond a double's range). */
juce::String shortNumber (const juce::String& integer, const juce::String& fraction, int exponent, int exponentDigits)
{
    const auto plain = [&]
    {
        auto text = integer;
        if (fraction.isNotEmpty())    text << "." << fraction;
        if (exponentDigits > 0)       text << "e" << exponent;
        return text;
    };

    const auto digits = (integer + fraction).trimCharactersAtStart ("0");

    if (integer.length() < 19 && exponentDigits <= 3)
        return plain();

    if (digits.isEmpty())
        return "0";

    if (exponentDigits > 3)
        return exponent < 0 ? "0" : "1e400";

    // Written as d.ddd…e(n): the exponent moves by the integer digits after the first.
    const auto significant = integer.trimCharactersAtStart ("0");
    const auto scaled = exponent + (significant.isEmpty() ? 0 : significant.length() - 1);

    if (significant.isEmpty())
        return plain();     // "000…0.5": only zeros before the point, nothing to overflow with

    if (scaled > 400)     return "1e400";
    if (scaled < -400)    return "0";

    return significant.substring (0, 1) + "." + significant.substring (1) + fraction + "e" + juce::String (scaled);
}

/** Makes the text safe for JUCE's JSON reader, or refuses it. The reader accumulates a
    number's integer digits in a 64-bit int and its exponent digits in an int (longer runs
    overflow them, which is undefined), and recurses once per nesting level (deep nesting
    exhausts the stack). A number with 19 or more integer digits or more than three exponent
    digits is written anew in a short form of the same value (the reader takes an infinite one
    as infinite, which no field accepts), and text nested too deep is refused. */
std::optional<juce::String> guardForJuceReader (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 16);

    juce::juce_wchar quote = 0;     // the reader takes strings in either kind of quote
    bool escaped = false;
    int depth = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        if (quote == 0 && p.isDigit())
        {
            // One whole number: integer digits, an optional fraction and exponent.
            juce::String integer, fraction;
            int exponent = 0, exponentDigits = 0;
            bool negativeExponent = false;

            while (p.isDigit())                      integer += p.getAndAdvance();

            if (*p == '.')
                for (++p; p.isDigit();)              fraction += p.getAndAdvance();

            if (*p == 'e' || *p == 'E')
            {
                ++p;
                if (*p == '+' || *p == '-')          negativeExponent = p.getAndAdvance() == '-';

                for (; p.isDigit(); ++exponentDigits)
                {
                    const auto digit = (int) p.getAndAdvance() - '0';
                    exponent = exponentDigits < 4 ? exponent * 10 + digit : exponent;
                }
            }

            out += shortNumber (integer, fraction, negativeExponent ? -exponent : exponent, exponentDigits);
            continue;
        }

        const auto c = p.getAndAdvance();
        out += c;

        if (quote != 0)
        {
            if (escaped)             escaped = false;
            else if (c == '\\')      escaped = true;
            else if (c == quote)     quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return {};
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return out;
}

}

std::optional<juce::var> parseJsonSafely (const juce::String& text)
{
    const auto guarded = guardForJuceReader (text);
    juce::var parsed;

    if (! guarded.has_value() || juce::JSON::parse (*guarded, parsed).failed())
        return {};

    return parsed;
}
}
