/*
 * Two small helpers over the framework's parameter classes: one reads a parameter's hosted ID
 * through a dynamic cast, the other writes a clamped value inside a begin and end change gesture.
 */
#include "roll/HostedParameters.h"

#include <cmath>

namespace tesk::roll
{
juce::String hostedParameterId (const juce::AudioProcessorParameter& parameter)
{
    // A plain processor parameter fails the cast and gets the empty string.
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return {};
}

void setParameterByGesture (juce::AudioProcessorParameter& parameter, float value)
{
    // A plug-in's own text reading may come back with anything.
    const auto held = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (held);
    parameter.endChangeGesture();
}
}
