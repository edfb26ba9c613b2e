/*
 * Maps plug-in types to effect families through two ordered tables: whole category tokens and
 * substrings of names. familyOf tries the category tokens in two passes, musical families first
 * and then utility ones, and only then the name, falling back to other. familyName gives the fixed
 * text for each enum value by its index.
 */
#include "roll/Family.h"

#include <iterator>

namespace tesk::roll
{
namespace
{
struct Keyword
{
    const char* text;
    Family family;
};

// Order matters in both tables: the first row that matches decides.
constexpr Keyword categoryTokens[] = {
    { "delay", Family::delay },
    { "reverb", Family::reverb },
    { "modulation", Family::modulation },
    { "distortion", Family::distortion },
    { "pitch shift", Family::pitch },
    { "filter", Family::filter },
    { "eq", Family::eq },
    { "dynamics", Family::dynamics },
    { "channel strip", Family::dynamics },
    { "spatial", Family::spatial },
    { "stereo", Family::spatial },
    { "up-downmix", Family::spatial },
    { "surround", Family::spatial },
    { "ambisonics", Family::spatial },
    { "mastering", Family::mastering },
    { "restoration", Family::restoration },
    { "analyzer", Family::analysis },
    { "analyser", Family::analysis },
    { "tools", Family::tools },
    { "network", Family::tools },
};

// These keywords are matched as substrings, so stems such as "saturat" catch both "saturation" and
// "saturator". For example, "tape echo" is a delay because "echo" stands above "tape", and "echo
// verb" is a reverb because "verb" stands above "echo".
constexpr Keyword nameKeywords[] = {
    { "de-ess", Family::restoration },
    { "deess", Family::restoration },
    { "de-noise", Family::restoration },
    { "denoise", Family::restoration },
    { "de-click", Family::restoration },
    { "declick", Family::restoration },
    { "de-hum", Family::restoration },
    { "dehum", Family::restoration },
    { "declip", Family::restoration },
    { "repair", Family::restoration },
    { "restor", Family::restoration },
    { "analyz", Family::analysis },
    { "analys", Family::analysis },
    { "spectrum", Family::analysis },
    { "oscillosc", Family::analysis },
    { "loudness", Family::analysis },
    { "lufs", Family::analysis },
    { "true peak", Family::analysis },
    { "correlat", Family::analysis },
    { "meter", Family::analysis },
    { "tuner", Family::analysis },
    { "dither", Family::tools },
    { "utility", Family::tools },
    { "reverb", Family::reverb },
    { "verb", Family::reverb },
    { "shimmer", Family::reverb },
    { "plate", Family::reverb },
    { "spring", Family::reverb },
    { "chamber", Family::reverb },
    { "diffus", Family::reverb },
    { "delay", Family::delay },
    { "echo", Family::delay },
    { "chorus", Family::modulation },
    { "flanger", Family::modulation },
    { "phaser", Family::modulation },
    { "tremolo", Family::modulation },
    { "vibrato", Family::modulation },
    { "ensemble", Family::modulation },
    { "rotary", Family::modulation },
    { "distort", Family::distortion },
    { "drive", Family::distortion },
    { "fuzz", Family::distortion },
    { "saturat", Family::distortion },
    { "bitcrush", Family::exotic },
    { "crush", Family::distortion },
    { "tape", Family::distortion },
    { "preamp", Family::distortion },
    { "console", Family::distortion },
    { "pitch", Family::pitch },
    { "harmon", Family::pitch },
    { "formant", Family::pitch },
    { "octav", Family::pitch },
    { "filter", Family::filter },
    { "wah", Family::filter },
    { "resonat", Family::filter },
    { "granul", Family::exotic },
    { "glitch", Family::exotic },
    { "stutter", Family::exotic },
    { "freeze", Family::exotic },
    { "mangle", Family::exotic },
    { "warble", Family::exotic },
    { "smear", Family::exotic },
    { "compress", Family::dynamics },
    { "limit", Family::dynamics },
    { "transient", Family::dynamics },
    { "expander", Family::dynamics },
    { "equali", Family::eq },
    { "stereo", Family::spatial },
    { "widen", Family::spatial },
    { "mid-side", Family::spatial },
    { "mid/side", Family::spatial },
};

// Pins the table sizes, so adding or removing a row also requires changing these counts.
static_assert (std::size (categoryTokens) == 20);
static_assert (std::size (nameKeywords) == 71);

// These are the enum values from mastering onwards.
bool isUtility (Family family) noexcept
{
    return family == Family::mastering || family == Family::tools
        || family == Family::restoration || family == Family::analysis;
}
}

const char* familyName (Family family) noexcept
{
    // Indexed by the enum's value, so this array must follow the enum's order.
    static const char* const names[] = { "reverb", "delay", "modulation", "distortion", "pitch",
                                         "filter", "exotic", "spatial", "dynamics", "eq", "other",
                                         "mastering", "tools", "restoration", "analysis" };
    const auto index = (int) family;
    return index >= 0 && index < (int) std::size (names) ? names[index] : "other";
}

bool familyForToken (const juce::String& token, Family& family)
{
    for (auto& row : categoryTokens)
    {
        // Matching is exact, so "pitch shift" needs its space, and the token must already be
        // trimmed and lower-cased.
        if (token == row.text)
        {
            family = row.family;
            return true;
        }
    }

    return false;
}

bool familyForName (const juce::String& lowerCaseName, Family& family)
{
    for (auto& row : nameKeywords)
    {
        if (lowerCaseName.contains (row.text))
        {
            family = row.family;
            return true;
        }
    }

    return false;
}

Family familyOf (const juce::String& name, const juce::String& category)
{
    juce::StringArray tokens;
    // For example, "Fx|Mastering|Dynamics" gives dynamics in the first pass. "Fx|Mastering" finds
    // nothing in the first pass and gives mastering in the second. Plain "Fx" on a type named
    // "Tape Echo" falls through to the name and gives delay.
    tokens.addTokens (category.toLowerCase(), "|", "");

    // A "Fx|Mastering|Dynamics" plug-in is a compressor first: a utility token only decides
    // when no musical one is present.
    for (auto& token : tokens)
    {
        auto family = Family::other;
        if (familyForToken (token.trim(), family) && ! isUtility (family))
            return family;
    }

    for (auto& token : tokens)
    {
        auto family = Family::other;
        if (familyForToken (token.trim(), family))
            return family;
    }

    auto family = Family::other;
    familyForName (name.toLowerCase(), family);
    return family;
}
}
