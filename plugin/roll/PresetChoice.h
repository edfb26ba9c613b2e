#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

/** Gives a new plug-in its sound and says which. For now every plug-in gets its first
    program with the state it came with: index 0 of its program count (at least 1).
    The sample rate and block size are for auditioning a candidate. Message thread, on an
    instance the audio thread does not use. */
PresetChoice choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription& description,
                                    double sampleRate, int blockSize);

/** A program's name as the slot shows it: the trimmed program name, or "Default state" for
    a plug-in with fewer than two programs, or "Program " and its number counted from 1.
    Message thread. */
juce::String programDisplayName (juce::AudioPluginInstance& instance, int program);
}
