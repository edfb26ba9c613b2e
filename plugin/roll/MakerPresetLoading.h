#pragma once

#include "roll/MakerPresetIndex.h"

#include <optional>

namespace tesk::roll
{
/** What the value mapping of a maker's preset knows of one entry of a plug-in's parameter
    list. */
struct ParameterLabel
{
    bool present = true;        // false for an empty entry of the list
    juce::String name;          // the parameter's name (up to 128 characters)
    juce::String id;            // its hosted ID; empty when it has none
};

/** One value a maker's preset gives a parameter: a normalised value, or else a text for the
    parameter itself to read. */
struct ParameterAssignment
{
    int parameter = -1;         // position in the parameter list
    std::optional<float> value;
    juce::String text;
};

/** The values of a ".vpreset" root element: each attribute, but the preset's name and plug-in
    version, goes to the first present parameter whose name or ID has the attribute name's
    canonical form: a text that begins with a number within 0..1 as that normalised value, any
    other text (a number out of range, a word) for the parameter to read. Attributes that match
    no parameter are left out. Pure. */
std::vector<ParameterAssignment> valhallaAssignments (const juce::XmlElement& root,
                                                      const std::vector<ParameterLabel>& parameters);

/** The values of a Goodhertz preset's "values" object, each as text for its parameter to read:
    a property goes to the first present parameter whose ID is the property's name, or else,
    when the name is a whole number written in digits alone, to the parameter at that position.
    Properties that name no parameter are left out; anything but an object gives none. Pure. */
std::vector<ParameterAssignment> goodhertzAssignments (const juce::var& values,
                                                       const std::vector<ParameterLabel>& parameters);

/** The labels of an instance's parameters, in the order of its parameter list. Message thread. */
std::vector<ParameterLabel> parameterLabels (juce::AudioPluginInstance& instance);

/** Gives a plug-in one of its maker's presets: an NKS file's two states through
    setStateInformation, or the values of a ".vpreset" file or a Goodhertz preset parameter by
    parameter. Returns false, having changed nothing, for a file that is missing, not a regular
    file, empty or larger than largestPresetFileBytes, or malformed, and for a preset none of
    whose values found a parameter. Whatever the plug-in throws is passed on. Message thread,
    on an instance the audio thread does not use. */
bool loadProprietaryPreset (juce::AudioPluginInstance& instance, const ProprietaryPresetEntry& entry);
}
