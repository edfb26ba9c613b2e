/*
 * Pushes one cleared block through a freshly prepared plug-in, off the audio thread.
 */
#include "engine/HostedWarmUp.h"

namespace tesk
{
void warmUpForAudioThread (juce::AudioPluginInstance& plugin, int blockSize)
{
    // At least one channel and one sample.
    const auto channels = juce::jmax (1, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> silence (channels, juce::jmax (1, blockSize));
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (silence, midi);
}
}
