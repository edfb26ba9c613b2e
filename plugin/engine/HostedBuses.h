#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk
{
/** Gives a hosted plug-in one main input and one main output bus of the given set (anything but
    mono counts as stereo), falling back to the other of mono and stereo and finally to the
    plug-in's own main buses. Returns whether it ends with at least one output channel.
    Message thread, while the plug-in is not processing. */
bool configureHostedAudioBuses (juce::AudioPluginInstance& plugin, juce::AudioChannelSet set);
}
