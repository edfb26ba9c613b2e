#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace tesk::roll
{
/** The instance's preset stream in the ".vstpreset" form, or nothing for an instance that is
    not a hosted VST3 plug-in. Whatever the plug-in throws is passed on. Message thread. */
std::optional<juce::MemoryBlock> vst3PresetOf (const juce::AudioPluginInstance& instance);

/** Gives the instance a ".vstpreset" stream; false for an instance that is not a hosted VST3
    plug-in or a stream it refused. Whatever the plug-in throws is passed on. Message thread. */
bool loadVst3Preset (const juce::AudioPluginInstance& instance, const juce::MemoryBlock& preset);
}
