#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk::roll
{
/** The levels a plug-in instance showed for the probe's fixed test signal. `processed` and the
    levels are false or 0 unless the probe ran to the end and measured at least one sample. */
struct AudioProbeResult
{
    bool processed = false;
    double inputRms = 0.0;       // of the test signal, over the measured channels
    double outputRms = 0.0;      // of the plug-in's output, over the same channels
    double differenceRms = 0.0;  // of output minus input, sample by sample
    bool threw = false;          // the instance threw, so nothing was measured
};

/** The probe runs this many blocks of at least this many samples. */
constexpr int probeBlockCount = 16;
constexpr int shortestProbeBlock = 64;

/** How many samples the probe runs through an instance for a block size. Pure. */
constexpr int probeLengthFor (int blockSize) noexcept
{
    return probeBlockCount * (blockSize > shortestProbeBlock ? blockSize : shortestProbeBlock);
}

/** Runs sixteen blocks of fixed sines (0.2 amplitude; 220 Hz on the first input, 110 Hz higher
    on each further one) through an instance whose buses are configured, and measures the
    channels that are both input and output. Blocks are at least 64 samples long. An instance
    without inputs or outputs is not called at all; one that throws is released and reported
    as not processed and as having thrown. Non-finite output is reported as it comes, for the
    caller to judge. Leaves the instance released and in non-real-time mode.
    Message thread, on an instance the audio thread does not use; allocates, takes no lock. */
AudioProbeResult probeHostedAudio (juce::AudioPluginInstance& instance, double sampleRate,
                                   int blockSize);
}
