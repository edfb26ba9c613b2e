#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk::roll
{
/** The ID a hosted plug-in knows a parameter by (for VST3, its parameter number in decimal);
    empty for a parameter that is not a hosted one. Any thread. */
juce::String hostedParameterId (const juce::AudioProcessorParameter& parameter);

/** Gives a parameter a normalised value the way a user's gesture would: begin, set (held to
    0..1, a value that is not finite read as 0), end. Message thread, on an instance the audio
    thread does not use. */
void setParameterByGesture (juce::AudioProcessorParameter& parameter, float value);
}
