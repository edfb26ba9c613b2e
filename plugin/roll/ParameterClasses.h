#pragma once

#include <juce_core/juce_core.h>

namespace tesk::roll
{
/** The classes of hosted parameters when a new plug-in's settings are randomised. */
namespace ParameterClass
{
    constexpr int leaveAlone = 0;    // never moved: levels, bypasses, monitoring, display …
    constexpr int other = 1;         // moved only to make up the minimum number of moves
    constexpr int soundShaping = 2;  // moved first
}

/** Sorts a parameter by the words in its name and its ID (each lower-cased and stripped to
    ASCII letters and digits): leave-alone words and level controls first, then sound-shaping
    words, the name before the ID. Returns a ParameterClass value. Pure; any thread. */
int classifyParameter (const juce::String& name, const juce::String& parameterId);

/** Whether a prepared text (lower-case letters and digits only) names an output-level style
    control: volume, make-up, trim, ceiling, a bare output or master, or a gain or level that
    is the output's, the master's or automatic. Pure; any thread. */
bool looksLikeLevelControl (const juce::String& text);
}
