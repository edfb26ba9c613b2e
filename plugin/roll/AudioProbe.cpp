/*
 * Runs a plug-in instance offline over a known set of sines while keeping an untouched copy of
 * them. It sums the energy of input, output and their difference over all blocks to report RMS
 * levels. Each block, fillTestSignal refills both buffers, processBlock overwrites the work buffer
 * in place, and measureBlock compares it with the copy. The levels are derived only after every
 * block ran without an exception.
 */
#include "roll/AudioProbe.h"

#include <cmath>

namespace tesk::roll
{
namespace
{
constexpr double probeAmplitude = 0.2;
constexpr double twoPi = 6.283185307179586;

// Sums of squares over every measured channel and block. `samples` counts channel-samples, so each
// RMS is taken across all the channels at once.
struct ProbeSums
{
    double input = 0.0, output = 0.0, difference = 0.0;
    juce::int64 samples = 0;
};

void fillTestSignal (juce::AudioBuffer<float>& work, juce::AudioBuffer<float>& reference,
                     int inputs, int block, double sampleRate)
{
    // Both buffers are cleared, so work channels beyond the inputs, which exist for extra outputs
    // only, enter the plug-in silent.
    work.clear();
    reference.clear();

    const auto length = work.getNumSamples();
    for (int ch = 0; ch < inputs; ++ch)
    {
        // Channel 0 gets 220 Hz, channel 1 330 Hz and channel 2 440 Hz.
        const auto frequency = 220.0 + 110.0 * ch;
        auto* workData = work.getWritePointer (ch);
        auto* referenceData = reference.getWritePointer (ch);

        for (int i = 0; i < length; ++i)
        {
            // Counted from the start of the probe, so the sine runs on across blocks.
            const auto t = (double) block * length + i;
            // For example, block 3 with a length of 64 puts sample 5 at t = 197.
            const auto sample = (float) (probeAmplitude * std::sin (t * (twoPi * frequency) / sampleRate));
            workData[i] = sample;
            referenceData[i] = sample;
        }
    }
}

void measureBlock (const juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& reference,
                   int channels, ProbeSums& sums)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* x = reference.getReadPointer (ch);
        const auto* y = work.getReadPointer (ch);

        // Only channels that are both input and output are passed in, so every compared output has
        // a matching reference.
        for (int i = 0; i < work.getNumSamples(); ++i)
        {
            const auto in = (double) x[i];
            const auto out = (double) y[i];
            sums.input += in * in;
            sums.output += out * out;
            sums.difference += (out - in) * (out - in);
            ++sums.samples;
        }
    }
}
}

AudioProbeResult probeHostedAudio (juce::AudioPluginInstance& instance, double sampleRate,
                                   int blockSize)
{
    AudioProbeResult result;

    const auto inputs = instance.getTotalNumInputChannels();
    const auto outputs = instance.getTotalNumOutputChannels();
    if (inputs < 1 || outputs < 1)
        return result;

    // A rate of 0 would turn the whole test signal into NaN.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0;

    // A block size below 64 is raised, so 32 gives 64, which keeps the total at probeLengthFor.
    const auto length = juce::jmax (blockSize, shortestProbeBlock);
    // The work buffer is as wide as the larger bus, because processBlock uses the same buffer for
    // input and output.
    juce::AudioBuffer<float> work (juce::jmax (inputs, outputs), length);
    juce::AudioBuffer<float> reference (inputs, length);
    juce::MidiBuffer midi;
    ProbeSums sums;

    // Outside parties' code: whatever it throws must not reach the message loop.
    try
    {
        instance.setNonRealtime (true);
        instance.prepareToPlay (sampleRate, length);

        for (int block = 0; block < probeBlockCount; ++block)
        {
            fillTestSignal (work, reference, inputs, block, sampleRate);
            midi.clear();
            instance.processBlock (work, midi);
            measureBlock (work, reference, juce::jmin (inputs, outputs), sums);
        }

        instance.releaseResources();
    }
    catch (...)
    {
        // The second release has its own catch, so a throw from it cannot escape either.
        try { instance.releaseResources(); }
        catch (...) {}

        result.threw = true;
        return result;
    }

    if (sums.samples > 0)
    {
        // A plug-in that passes the sound on untouched gives outputRms equal to inputRms and a
        // differenceRms of 0. One that outputs silence gives an outputRms of 0 and a differenceRms
        // equal to inputRms.
        const auto scale = 1.0 / (double) sums.samples;
        result.processed = true;
        result.inputRms = std::sqrt (sums.input * scale);
        result.outputRms = std::sqrt (sums.output * scale);
        result.differenceRms = std::sqrt (sums.difference * scale);
    }

    return result;
}
}
