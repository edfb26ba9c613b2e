// The audio path.

#include "engine/TeskProcessor.h"
#include "engine/Slot.h"

void TeskProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    const juce::ScopedLock sl (slotsLock);
    sampleRate = newSampleRate;
    blockSize = samplesPerBlock;
    prepared = true;
}

void TeskProcessor::releaseResources()
{
    const juce::ScopedLock sl (slotsLock);
    prepared = false;
}

// Audio thread.
void TeskProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

// Audio thread.
void TeskProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

bool TeskProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}
