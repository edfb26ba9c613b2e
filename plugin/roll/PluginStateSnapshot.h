#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tesk::roll
{
/** What a plug-in's state looked like at one moment, to tell whether a preset changed it and
    to put it back. */
struct PluginStateSnapshot
{
    juce::MemoryBlock state;                // getStateInformation
    juce::MemoryBlock vst3Preset;           // the VST3 preset stream; empty when there is none
    std::vector<float> parameterValues;     // every parameter's normalised value, 0 for a gap
};

/** Captures the state, then the VST3 preset stream, then every parameter's value. Whatever
    the plug-in throws while the state or the stream is written ends those two steps (what was
    written stays); an exception from a parameter's value is passed on. Message thread. */
PluginStateSnapshot capturePluginState (juce::AudioPluginInstance& instance);

/** Whether a plug-in now differs from how it was: both states present and different, both
    preset streams present and different, a different number of parameters, or a parameter
    moved by more than 0.0001. An empty block on either side is no difference. Pure. */
bool stateChanged (const PluginStateSnapshot& before, const PluginStateSnapshot& now);

/** Puts the plug-in back where it was: program 0, then the captured state, or, without one,
    the captured VST3 preset stream. Parameter values are not written one by one. Whatever the
    plug-in throws is ignored. Message thread, on an instance the audio thread does not use. */
void restorePluginState (juce::AudioPluginInstance& instance, const PluginStateSnapshot& snapshot);
}
