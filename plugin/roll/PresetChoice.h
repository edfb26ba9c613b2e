#pragma once

#include "roll/StandardPresetIndex.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tesk::roll
{
/** The sound given to a newly rolled or picked plug-in: the name its slot shows, and where
    in the set it was chosen from it stood (logged counting from 1, traced as is). */
struct PresetChoice
{
    bool chosen = false;
    juce::String presetName;
    int index = 0;
    int of = 1;
};

/** Gives a new plug-in its sound and says which. Tries, in this order, and keeps the first
    candidate that really changes the plug-in: its maker's own preset files (in random order),
    its programs other than the first together with the ".vstpreset" files made for it (in
    random order), up to three random settings of its sound-shaping parameters that the audio
    probe finds usable, and last its first program with the state it came with. Every
    candidate starts from the state the plug-in had on entry. The sample rate and block size
    are for the probe. What the plug-in throws while a candidate is tried passes that
    candidate over; an exception while parameters are classified, while a change is judged
    or from the probe is passed on, and the caller then gives the plug-in its first program
    (firstProgramAfterFailure). Message thread, on an instance the audio thread does not use;
    waits while the standard preset index is first built. */
PresetChoice choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription& description,
                                    double sampleRate, int blockSize);

/** The same with the random source given, which orders the candidates and draws the random
    settings. The call above seeds one from the clock and the instance's address. */
PresetChoice choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription& description,
                                    double sampleRate, int blockSize, juce::Random& random);

/** The choice for a plug-in that threw out of choosePresetOrDefault: its first program, named
    as well as the plug-in lets it be ("Default state" when even that throws). Never throws.
    Message thread. */
PresetChoice firstProgramAfterFailure (juce::AudioPluginInstance& instance) noexcept;

/** A program's name as the slot shows it: the trimmed program name, or "Default state" for
    a plug-in with fewer than two programs, or "Program " and its number counted from 1.
    Message thread. */
juce::String programDisplayName (juce::AudioPluginInstance& instance, int program);

//==============================================================================
/** The programs worth trying, given every program's display name in order: each from the
    second on whose name is not default-looking. Pure. */
std::vector<int> programsWorthTrying (const juce::StringArray& programDisplayNames);

/** The ".vstpreset" files made for a plug-in: those whose header names its class id (ignoring
    case); when there are none and the plug-in has no program worth trying either, those in
    a folder named like the product. Pure. */
std::vector<juce::File> presetFilesFor (const std::vector<StandardPresetEntry>& entries,
                                        const juce::String& classId, const juce::String& productName,
                                        bool hasProgramsWorthTrying);
}
