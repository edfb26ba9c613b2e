#include "core/SafeJson.h"

#include <string>

namespace tesk
{
namespace
{
constexpr int maxNesting = 64;

bool isDigit (char c) noexcept     { return c >= '0' && c <= '9'; }

std::string withoutLeadingZeros (const std::string& digits)
{
    const auto first = digits.find_first_not_of ('0');
    return first == std::string::npos ? std::string() : digits.substr (first);
}

/** A number as JUCE's reader can take it: unchanged when short enough, otherwise the same
    value with one integer digit (or an infinite or zero one beyond a double's range). */
std::string shortNumber (const std::string& integer, const std::string& fraction, int exponent, int exponentDigits)
{
    const auto plain = [&]
    {
        auto text = integer;
        if (! fraction.empty())       text += "." + fraction;
        if (exponentDigits > 0)       text += "e" + std::to_string (exponent);
        return text;
    };

    if (integer.size() < 19 && exponentDigits <= 3)
        return plain();

    if (withoutLeadingZeros (integer).empty() && withoutLeadingZeros (fraction).empty())
        return "0";

    if (exponentDigits > 3)
        return exponent < 0 ? "0" : "1e400";

    // Written as d.ddd…e(n): the exponent moves by the integer digits after the first.
    const auto significant = withoutLeadingZeros (integer);

    if (significant.empty())
        return plain();     // "000…0.5": only zeros before the point, nothing to overflow with

    const auto scaled = exponent + (int) significant.size() - 1;

    if (scaled > 400)     return "1e400";
    if (scaled < -400)    return "0";

    return significant.substr (0, 1) + "." + significant.substr (1) + fraction + "e" + std::to_string (scaled);
}

/** The four hex digits of a "\uXXXX" escape starting at text[i], or -1 when there is none. */
int unicodeEscapeAt (const char* text, size_t size, size_t i) noexcept
{
    if (i + 6 > size || text[i] != '\\' || text[i + 1] != 'u')
        return -1;

    int code = 0;

    for (size_t k = i + 2; k < i + 6; ++k)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[k]);

        if (digit < 0)
            return -1;

        code = code * 16 + digit;
    }

    return code;
}

void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    char bytes[4];
    const auto n = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor (c);
    juce::CharPointer_UTF8 dest (bytes);
    dest.write (c);
    out.append (bytes, n);
}

/** A "\u" escape inside a string, when bad characters are marked: a NUL or a lone surrogate
    becomes the mark, a surrogate pair the character it names (the framework's reader would
    write each half as a character of its own). Returns the input bytes taken, 0 for none;
    `changed` is set when what it wrote differs from what it took. */
size_t rewriteUnicodeEscape (const char* text, size_t size, size_t i, std::string& out, bool& changed)
{
    const auto code = unicodeEscapeAt (text, size, i);

    if (code < 0)
        return 0;

    const auto isHigh = [] (int c) { return c >= 0xd800 && c <= 0xdbff; };
    const auto isLow  = [] (int c) { return c >= 0xdc00 && c <= 0xdfff; };

    if (isHigh (code))
    {
        const auto low = unicodeEscapeAt (text, size, i + 6);

        if (isLow (low))
        {
            appendUtf8 (out, (juce::juce_wchar) (0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00)));
            changed = true;
            return 12;
        }
    }

    if (code == 0 || isHigh (code) || isLow (code))
    {
        out += "\\uffff";
        changed = true;
    }
    else
    {
        out.append (text + i, 6);
    }

    return 6;
}

/** Makes the text safe for JUCE's JSON reader, or refuses it, in one pass over its bytes (a
    byte of a multi-byte character never looks like a quote, a digit or a bracket). The reader
    accumulates a number's integer digits in a 64-bit int and its exponent digits in an int
    (longer runs overflow them, which is undefined), and recurses once per nesting level (deep
    nesting exhausts the stack). A number with 19 or more integer digits or more than three
    exponent digits is written anew in a short form of the same value (the reader takes an
    infinite one as infinite, which no field accepts), and text nested too deep is refused.
    `changed` tells whether `out` differs from the text, so an unchanged text need not be
    copied again. */
JsonRefusal guardForJuceReader (const char* text, size_t size, const JsonLimits& limits, std::string& out, bool& changed)
{
    out.reserve (size + 16);

    char quote = 0;     // the reader takes strings in either kind of quote
    int depth = 0, members = 0;
    size_t i = 0;

    while (i < size)
    {
        const auto c = text[i];

        if (quote != 0)
        {
            if (c == '\\' && limits.markBadCharacters)
            {
                if (const auto taken = rewriteUnicodeEscape (text, size, i, out, changed))
                {
                    i += taken;
                    continue;
                }
            }

            if (c == '\\' && i + 1 < size)
            {
                out.append (text + i, 2);
                i += 2;
                continue;
            }

            if (c == quote)
                quote = 0;

            out += c;
            ++i;
            continue;
        }

        if (isDigit (c))
        {
            // One whole number: integer digits, an optional fraction and exponent.
            const auto start = i;
            std::string integer, fraction;
            int exponent = 0, exponentDigits = 0;
            bool negativeExponent = false;

            while (i < size && isDigit (text[i]))                   integer += text[i++];

            if (i < size && text[i] == '.')
                for (++i; i < size && isDigit (text[i]);)           fraction += text[i++];

            if (i < size && (text[i] == 'e' || text[i] == 'E'))
            {
                ++i;
                if (i < size && (text[i] == '+' || text[i] == '-'))  negativeExponent = text[i++] == '-';

                for (; i < size && isDigit (text[i]); ++exponentDigits)
                {
                    const auto digit = text[i++] - '0';
                    exponent = exponentDigits < 4 ? exponent * 10 + digit : exponent;
                }
            }

            const auto number = shortNumber (integer, fraction, negativeExponent ? -exponent : exponent, exponentDigits);
            changed = changed || number.compare (0, std::string::npos, text + start, i - start) != 0;
            out += number;
            continue;
        }

        out += c;
        ++i;

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return JsonRefusal::tooDeep;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
        else if (c == ':')
        {
            if (++members > limits.maxMembers)
                return JsonRefusal::tooManyMembers;
        }
    }

    return JsonRefusal::none;
}
}

JsonReading readJsonSafely (const juce::String& text, const JsonLimits& limits)
{
    std::string guarded;
    bool changed = false;
    const auto refusal = guardForJuceReader (text.toRawUTF8(), text.getCharPointer().sizeInBytes() - 1, limits, guarded, changed);

    if (refusal != JsonRefusal::none)
        return { {}, refusal };

    if (guarded.size() > (size_t) std::numeric_limits<int>::max())
        return { {}, JsonRefusal::notJson };

    juce::var parsed;
    const auto& reading = changed ? juce::String::fromUTF8 (guarded.data(), (int) guarded.size()) : text;

    if (juce::JSON::parse (reading, parsed).failed())
        return { {}, JsonRefusal::notJson };

    return { parsed, JsonRefusal::none };
}

std::optional<juce::var> parseJsonSafely (const juce::String& text)
{
    return readJsonSafely (text, {}).value;
}
}
