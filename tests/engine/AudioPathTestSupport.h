#pragma once

#include "ProcessorTestAccess.h"
#include "engine/BandSplitter.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <random>
#include <vector>

/** What the audio path tests share, whether the chain holds fakes or real plug-ins: signals,
    exact comparisons, the band splitter's reference answer and a processor driven block by block.
    Everything here runs on the test's own thread. */
namespace tesk::test
{
/** Uniform noise in [-amplitude, amplitude], the same for the same seed. */
inline juce::AudioBuffer<float> noiseBuffer (int channels, int samples, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    juce::AudioBuffer<float> b (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, dist (rng));

    return b;
}

/** A stereo buffer that is silent but for its first sample: 1 on the left, `right` on the right. */
inline juce::AudioBuffer<float> stereoImpulse (int length, float right)
{
    juce::AudioBuffer<float> impulse (2, length);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, right);
    return impulse;
}

/** Bit for bit the same shape and samples. */
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto worst = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

/** The first sample where two buffers differ, as "channel:sample", or empty. */
inline juce::String firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance = 0.0f)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (! (std::abs (a.getSample (ch, i) - b.getSample (ch, i)) <= tolerance))
                return juce::String (ch) + ":" + juce::String (i) + " (" + juce::String (a.getSample (ch, i), 9)
                       + " against " + juce::String (b.getSample (ch, i), 9) + ")";

    return {};
}

/** The three bands a fresh stereo splitter at 48 kHz makes of the input. */
struct ReferenceBands
{
    juce::AudioBuffer<float> low, mid, high;

    ReferenceBands (const juce::AudioBuffer<float>& input, float lowHz, float highHz, int slope)
    {
        const auto length = input.getNumSamples();
        low.setSize (2, length);
        mid.setSize (2, length);
        high.setSize (2, length);

        BandSplitter splitter;
        splitter.prepare (48000.0, 2);
        splitter.setSlope (slope);
        splitter.reset();
        splitter.setCrossovers (lowHz, highHz);
        splitter.split (input, low, mid, high, length);
    }

    /** The bands summed again with the mid band scaled, all late by `latency` samples. */
    juce::AudioBuffer<float> delayedSum (int latency, float midGain) const
    {
        const auto length = low.getNumSamples();
        juce::AudioBuffer<float> sum (2, length);
        sum.clear();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < length; ++i)
                sum.setSample (ch, i, low.getSample (ch, i - latency) + midGain * mid.getSample (ch, i - latency)
                                          + high.getSample (ch, i - latency));

        return sum;
    }
};

/** A processor with the level match switched off and no output fade, so that whatever reaches
    the output is the chain's own work. What fills its slots is the deriving rig's business. */
struct ChainRig
{
    ScopedEnv matchOff { "TESK_MATCH", juce::String ("0") };
    ScopedEnv noFade { "TESK_MATCH_FADE_MS", juce::String ("0") };
    std::unique_ptr<TeskProcessor> processor = std::make_unique<TeskProcessor>();
    int lastId = 0;

    ChainRig (double rate, int blockSize, bool prepare)
    {
        if (prepare)
            processor->prepareToPlay (rate, blockSize);
    }

    TeskProcessor& p()          { return *processor; }

    void settle()               { TeskProcessorTestAccess::consumeMatchRequest (p()); }

    /** Asks for mono main buses, as a host does between releasing and preparing again. */
    bool setMonoLayout()
    {
        auto layout = p().getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
        return p().setBusesLayout (layout);
    }

    /** Runs the input through the processor in blocks of the given sizes, cycling. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, std::vector<int> sizes)
    {
        juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
        juce::MidiBuffer midi;
        size_t next = 0;

        for (int start = 0; start < input.getNumSamples();)
        {
            const auto n = std::min (sizes[next++ % sizes.size()], input.getNumSamples() - start);
            juce::AudioBuffer<float> block (input.getNumChannels(), n);

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);

            midi.clear();
            p().processBlock (block, midi);

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                output.copyFrom (ch, start, block, ch, 0, n);

            start += n;
        }

        return output;
    }
};

/** A way to hand a block to a rig's processor when its chain cannot run. */
struct ChainCannotRun
{
    const char* name;
    std::function<void (ChainRig&, juce::AudioBuffer<float>&)> run;
};

/** The ways every chain, fakes or real plug-ins, must be passed by: each of these leaves the
    block exactly as the host gave it. The rig comes unprepared, its plug-in in slot `lastId`. */
inline std::vector<ChainCannotRun> waysTheChainCannotRun()
{
    return {
        { "not prepared", [] (ChainRig& rig, juce::AudioBuffer<float>& b)
          {
              juce::MidiBuffer midi;
              rig.p().processBlock (b, midi);
          } },
        { "after releaseResources", [] (ChainRig& rig, juce::AudioBuffer<float>& b)
          {
              rig.p().prepareToPlay (48000.0, 512);
              rig.p().releaseResources();
              juce::MidiBuffer midi;
              rig.p().processBlock (b, midi);
          } },
        { "slot lock held by another thread", [] (ChainRig& rig, juce::AudioBuffer<float>& b)
          {
              rig.p().prepareToPlay (48000.0, 512);
              rig.settle();
              const juce::ScopedLock sl (TeskProcessorTestAccess::slotsLock (rig.p()));
              std::thread audio ([&] { juce::MidiBuffer midi; rig.p().processBlock (b, midi); });
              audio.join();
          } },
        { "slot bypassed", [] (ChainRig& rig, juce::AudioBuffer<float>& b)
          {
              rig.p().prepareToPlay (48000.0, 512);
              rig.p().setSlotBypassed (rig.lastId, true);
              rig.settle();
              juce::MidiBuffer midi;
              rig.p().processBlock (b, midi);
          } },
    };
}
}
