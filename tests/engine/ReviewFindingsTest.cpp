// Faults found by reading the chain engine, each pinned by the smallest case that shows it.

#include "AudioPathTestSupport.h"
#include "FakeHostedPlugin.h"
#include "ProcessorTestAccess.h"
#include "engine/BandSplitter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using tesk::test::FakeHostedPlugin;
    using Access = TeskProcessorTestAccess;

    // Checks that a single NaN or infinite sample does not leave later output non-finite. The
    // first test drives a BandSplitter on its own, and the second sends audio through a processor
    // whose hosted fake plug-in is limited to a band. Each case spoils one block, feeds clean
    // noise afterwards and then inspects every output sample. allFinite walks all channels and
    // samples and returns false at the first NaN or infinity, so a buffer with no channels or no
    // samples counts as finite.
    bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (ch, i)))
                    return false;

        return true;
    }
}

//==============================================================================
// One non-finite input sample used to stay in the splitter's filter state for good.
TEST (ReviewFindings, SplitterRecoversFromANonFiniteInputBlock)
{
    const float spoilers[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };

    // Every slope is paired with both spoiler kinds, giving six cases, and each case builds a
    // fresh splitter so no filter state carries over between them.
    for (int slope : { (int) BandSplitter::slope6dB, (int) BandSplitter::slope12dB, (int) BandSplitter::slope24dB })
    {
        for (auto spoiler : spoilers)
        {
            BandSplitter splitter;
            splitter.prepare (48000.0, 2);
            splitter.setSlope (slope);
            splitter.reset();
            splitter.setCrossovers (200.0f, 2000.0f);

            juce::AudioBuffer<float> low (2, 256), mid (2, 256), high (2, 256);

            auto bad = tesk::test::noiseBuffer (2, 256, 0.5f, 4);
            // Only channel 0, sample 100 is spoiled, and the seeds 4 and 5 keep the clean block
            // from repeating the spoiled one.
            bad.setSample (0, 100, spoiler);
            splitter.split (bad, low, mid, high, 256);

            const auto good = tesk::test::noiseBuffer (2, 256, 0.5f, 5);
            // This block is entirely finite, so any non-finite value seen afterwards can only come
            // from state the first split left behind.
            splitter.split (good, low, mid, high, 256);

            EXPECT_TRUE (allFinite (low) && allFinite (mid) && allFinite (high))
                << "slope " << slope << ", spoiler " << spoiler;
        }
    }
}

TEST (ReviewFindings, BandRestrictedSlotIsHeardAgainAfterANonFiniteHostBlock)
{
    for (int slopeDb : { 6, 12, 24 })
    {
        tesk::test::ChainRig rig (48000.0, 512, true);
        FakeHostedPlugin::Options options;
        // A gain of 0.25 makes the slot audible, so output equal to the input would mean the slot
        // was passed by.
        options.gain = 0.25f;
        const auto id = Access::install (rig.p(), std::make_unique<FakeHostedPlugin> (options));
        // Limits the slot to 200-2000 Hz, passing 2 and the loop's slope as the remaining
        // arguments.
        rig.p().setSlotBands (id, 200.0f, 2000.0f, 2, slopeDb);
        rig.settle();

        juce::MidiBuffer midi;
        auto bad = tesk::test::noiseBuffer (2, 512, 0.5f, 6);
        // A single NaN in channel 1 at sample 10 spoils the host block.
        bad.setSample (1, 10, std::numeric_limits<float>::quiet_NaN());
        rig.p().processBlock (bad, midi);

        // Three clean blocks in a row show that the slot stays finite and stays in the path, not
        // just for one block.
        for (unsigned call = 0; call < 3; ++call)
        {
            const auto input = tesk::test::noiseBuffer (2, 512, 0.5f, 7 + call);
            auto block = input;
            rig.p().processBlock (block, midi);

            EXPECT_TRUE (allFinite (block)) << slopeDb << " dB, block " << call;
            EXPECT_FALSE (tesk::test::identical (block, input)) << slopeDb << " dB, block " << call << " passed the slot by";
        }
    }
}
