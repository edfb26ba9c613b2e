#pragma once

#include <juce_core/juce_core.h>

namespace tesk::roll
{
/** Whether a preset or program name only names a default or initial setting: empty or blank,
    "default", "default state", "init", "initial", "initialize", "initialise", or beginning
    with "init " or "default " (trimmed, ignoring case). Such names are never offered as a
    sound of their own. Pure; any thread. */
bool looksLikeDefaultPreset (const juce::String& name);

/** A comparable form of a product or parameter name: lower case, split at blanks and at
    - _ / \ . ( ) [ ] { }, filler words dropped as whole pieces (mono, stereo, lite, live, x64,
    vst3, plugin, component, setup, setups, library, ghz), then only ASCII letters and digits
    kept, joined without separators. "Glass Keys (Stereo)" and "GLASS-KEYS" both give
    "glasskeys". Pure; any thread. */
juce::String canonicalName (const juce::String& text);

/** Whether two product names name the same product: their canonical names are equal, or,
    when the shorter has at least 6 characters, one contains the other. Never for a name with
    an empty canonical form. Pure; any thread. */
bool productNamesMatch (const juce::String& a, const juce::String& b);

/** The code under which a Goodhertz plug-in keeps its presets ("LH3X" for Lohi …), found by
    the first product key, in a fixed order, that occurs in the canonical name; empty when
    none does. Pure; any thread. */
juce::String goodhertzProductCode (const juce::String& name);
}
