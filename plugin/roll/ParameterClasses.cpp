/*
 * Sorts a hosted parameter into leave-alone, sound-shaping or other by substring matches against
 * fixed word lists, after reducing its name and its ID to lower-case ASCII letters and digits.
 * classifyParameter runs the leave-alone rules on the name and then the ID before any
 * sound-shaping rule, so a leave-alone match in either text beats a sound-shaping match in the
 * other. looksLikeLevelControl is the first leave-alone rule that isLeftAlone applies.
 */
#include "roll/ParameterClasses.h"

#include <iterator>

namespace tesk::roll
{
namespace
{
// Entries are stems matched as substrings of prepared text, so "oversampl" covers both
// "oversampling" and "oversample". They must be lower-case letters and digits only, or they could
// never match.
const char* const leaveAloneWords[] = {
    "bypass", "polarity", "invert", "mute", "solo", "listen", "audition", "delta", "monitor",
    "external", "keyinput", "sidechainsource", "oversampl", "quality", "latency", "analyz",
    "analys", "metering", "display", "zoom", "window", "theme", "skin", "tooltip", "scroll",
    "undo", "preset", "program", "randomi", "guisize", "guiscale", "uiscale",
};

const char* const soundShapingWords[] = {
    "drive", "dist", "satur", "crunch", "fuzz", "tone", "colour", "color", "character", "warm",
    "texture", "grit", "bite", "crush", "bit", "noise", "freq", "cutoff", "reson", "emphasis",
    "band", "slope", "tilt", "mix", "blend", "wet", "dry", "amount", "depth", "intensity",
    "strength", "time", "decay", "size", "room", "hall", "plate", "predelay", "diffus", "damp",
    "width", "spread", "feedback", "regen", "repeat", "echo", "rate", "speed", "lfo", "mod",
    "wave", "shape", "phase", "sync", "thresh", "ratio", "attack", "release", "knee", "comp",
    "type", "mode", "algorithm", "model", "style", "curve", "voice", "pitch", "detune",
    "formant", "harmonic", "octave", "semitone", "punch", "focus", "presence", "air",
};

// These pin the list lengths, so adding or dropping a word fails to compile until the count here
// is changed too.
static_assert (std::size (leaveAloneWords) == 32);
static_assert (std::size (soundShapingWords) == 77);

/** Lower-cased, with everything but ASCII letters and digits removed, so "Key Input",
    "key_input" and "KeyInput" all read "keyinput". */
juce::String prepare (const juce::String& text)
{
    juce::String prepared;
    // Only single-byte ASCII characters survive, so the input's UTF-8 size is an upper bound on
    // the result.
    prepared.preallocateBytes (text.getNumBytesAsUTF8());

    // Non-ASCII letters are dropped, not mapped, so "Lautstärke" reads "lautstrke".
    for (auto c : text.toLowerCase())
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            prepared += c;

    return prepared;
}

template <size_t N>
bool containsAnyOf (const juce::String& text, const char* const (&words)[N])
{
    for (auto* word : words)
        if (text.contains (word))
            return true;

    return false;
}

bool isLeftAlone (const juce::String& prepared)
{
    // Exact matches only for these four words, because as substrings they would hit other words,
    // as "meter" does inside "parameter".
    return looksLikeLevelControl (prepared)
        || containsAnyOf (prepared, leaveAloneWords)
        || prepared == "gui" || prepared == "meter" || prepared == "view" || prepared == "scale";
}

bool shapesSound (const juce::String& prepared)
{
    // These run only after isLeftAlone said no, so a gain or level here is not an output one.
    // "inputgain" has no output, master, main, global or auto in it, so it lands here as
    // sound-shaping. "q" must match exactly, because a single letter as a substring would match
    // almost anything.
    return prepared.contains ("gain") || prepared.contains ("level")
        || containsAnyOf (prepared, soundShapingWords)
        || prepared == "q";
}
}

int classifyParameter (const juce::String& name, const juce::String& parameterId)
{
    const auto preparedName = prepare (name);
    const auto preparedId = prepare (parameterId);

    // Empty prepared texts are skipped. Example: name "Drive" with ID "bypass" is left alone,
    // because the ID's leave-alone check runs before the name's sound-shaping check.
    if (preparedName.isNotEmpty() && isLeftAlone (preparedName))
        return ParameterClass::leaveAlone;

    if (preparedId.isNotEmpty() && isLeftAlone (preparedId))
        return ParameterClass::leaveAlone;

    if (preparedName.isNotEmpty() && shapesSound (preparedName))
        return ParameterClass::soundShaping;

    if (preparedId.isNotEmpty() && shapesSound (preparedId))
        return ParameterClass::soundShaping;

    // Also the result when both texts prepare to empty.
    return ParameterClass::other;
}

bool looksLikeLevelControl (const juce::String& text)
{
    for (auto* word : { "volume", "makeup", "trim", "compensat", "ceiling" })
        if (text.contains (word))
            return true;

    // Only these bare words count. "outputmode" passes every level test, and "mode" later makes it
    // sound-shaping.
    if (text == "output" || text == "out" || text == "master")
        return true;

    if (! (text.contains ("gain") || text.contains ("level")))
        return false;

    if (text == "gain" || text == "level")
        return true;

    // Reached only for texts holding gain or level. For example, "outputgain" and "autolevel" are
    // level controls here, while "inputgain" is not.
    for (auto* word : { "output", "master", "main", "global", "auto" })
        if (text.contains (word))
            return true;

    return false;
}
}
