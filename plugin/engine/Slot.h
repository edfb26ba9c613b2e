#pragma once

#include "engine/TeskProcessor.h"

/** One position of the chain. Every field is read and written under the processor's slot
    lock; the audio thread only try-locks it. */
struct TeskProcessor::Slot
{
    int id = 0;
    int generation = 0;
    SlotPhase phase = SlotPhase::empty;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::PluginDescription description;
    juce::String presetName;
    juce::String message;

    // A restored slot's PLUGIN element and plug-in state as they were saved, kept until a
    // plug-in is installed here: a slot whose plug-in is missing, failed or still waiting to
    // load is saved again exactly as it came, so a chain never loses it.
    std::shared_ptr<const juce::XmlElement> savedPluginXml;
    juce::MemoryBlock savedState;
    bool bypassed = false;
    juce::int64 serial = 0;
    double tailSeconds = 0.0;
    int latencySamples = 0;

    bool arriving = false;
    tesk::LevelMatch::Arrival arrival;
    float trim = 1.0f;
    float mix = 1.0f;
    bool arrivalReported = true;
    bool nonFiniteReported = true;

    float xlo = 200.0f;
    float xhi = 2000.0f;
    int bands = BandSplitter::allBands;
    int slope = BandSplitter::slope24dB;
    BandSplitter splitter;
    juce::AudioBuffer<float> lowBand, midBand, highBand, restBuffer, procBuffer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> restDelayLine { 1 };
    int restDelay = 0;
};
