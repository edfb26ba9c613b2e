/*
 * Tests tesk::roll::probeHostedAudio against a fake instance whose channel layout and audio
 * behaviour each case chooses. FakeInstance counts prepare, release and block calls and records
 * every sample it receives, so the tests can check the measured levels, the block count and
 * length, the buffer channel count, the prepare/release pairing and non-realtime mode. Expected
 * levels come from the same float-rounded sine the probe is expected to feed in. The failure cases
 * check that throwing instances and instances without inputs or outputs give zeroed results.
 */
#include "roll/AudioProbe.h"
#include "support/FakePluginInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
/** A plug-in instance whose channel counts and audio behaviour a test sets, and which counts
    and records what the probe does to it. */
class FakeInstance final : public tesk::test::FakePluginInstance
{
public:
    // throwOnThirdBlock throws an int rather than an exception object, so the probe must catch any
    // type.
    enum class Behaviour { passThrough, silence, gain20, nan, throwOnPrepare, throwOnThirdBlock };

    FakeInstance (int ins, int outs, Behaviour b)
        : tesk::test::FakePluginInstance (layout (ins, outs)), behaviour (b) {}

    void prepareToPlay (double, int samplesPerBlock) override
    {
        ++prepareCalls;
        preparedBlockSize = samplesPerBlock;
        // Taken at prepare time, so the test can check that non-realtime mode is set before
        // preparing.
        nonRealtimeWhenPrepared = isNonRealtime();
        if (behaviour == Behaviour::throwOnPrepare)
            throw std::runtime_error ("prepare");
    }

    using juce::AudioPluginInstance::processBlock;

    void releaseResources() override        { ++releaseCalls; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocks;
        bufferChannels = buffer.getNumChannels();
        // Only distinct lengths are kept, so an array of one element means every block had the
        // same length.
        bufferLengths.addIfNotAlreadyThere (buffer.getNumSamples());

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            // One array per channel is added on the first block; each keeps the samples fed in
            // across all blocks.
            if (received.size() <= ch)
                received.add ({});
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                received.getReference (ch).add (buffer.getSample (ch, i));
        }

        // The behaviour acts after recording, so received always holds the probe's input, not the
        // output.
        switch (behaviour)
        {
            case Behaviour::silence:  buffer.clear(); break;
            case Behaviour::gain20:   buffer.applyGain (20.0f); break;
            case Behaviour::nan:
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch),
                                                       std::numeric_limits<float>::quiet_NaN(),
                                                       buffer.getNumSamples());
                break;
            case Behaviour::throwOnThirdBlock:
                if (blocks == 3)
                    throw 42;
                break;
            case Behaviour::passThrough:
            case Behaviour::throwOnPrepare:
                break;
        }
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = getName(); }
    const juce::String getName() const override               { return "Fake"; }
    bool acceptsMidi() const override                         { return false; }
    bool producesMidi() const override                        { return false; }

    Behaviour behaviour;
    int prepareCalls = 0, releaseCalls = 0, blocks = 0, preparedBlockSize = 0, bufferChannels = 0;
    bool nonRealtimeWhenPrepared = false;
    juce::Array<int> bufferLengths;
    juce::Array<juce::Array<float>> received;

private:
    // A count of zero leaves that bus out entirely, which gives the no-inputs and no-outputs
    // cases.
    static BusesProperties layout (int ins, int outs)
    {
        BusesProperties buses;
        if (ins > 0)
            buses = buses.withInput ("In", juce::AudioChannelSet::canonicalChannelSet (ins), true);
        if (outs > 0)
            buses = buses.withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (outs), true);
        return buses;
    }
};

using Behaviour = FakeInstance::Behaviour;

// RMS of a 0.2 sine over the probe's 16 × 64 samples at 44100 Hz (not a whole number of
// periods, so only close to 0.2 / sqrt 2).
double sineRms (double frequency, int samples, double rate = 44100.0)
{
    double sum = 0;
    for (int t = 0; t < samples; ++t)
    {
        // Rounding through float matches the float samples in the buffer.
        const auto x = (double) (float) (0.2 * std::sin (t * (6.283185307179586 * frequency) / rate));
        sum += x * x;
    }
    return std::sqrt (sum / samples);
}
}

TEST (AudioProbe, LevelsOfTypicalPlugins)
{
    const auto in220 = sineRms (220.0, 1024);
    // Averages the power of the 220 Hz and 330 Hz sines before the square root.
    const auto inStereo = std::sqrt ((in220 * in220 + sineRms (330.0, 1024) * sineRms (330.0, 1024)) / 2.0);

    struct Case { const char* row; int ins, outs; Behaviour behaviour; double input, output, difference; };
    const Case cases[] = {
        { "pass-through", 2, 2, Behaviour::passThrough, inStereo, inStereo, 0.0 },
        { "silence", 2, 2, Behaviour::silence, inStereo, 0.0, inStereo },
        { "gain x20", 2, 2, Behaviour::gain20, inStereo, 20.0 * inStereo, 19.0 * inStereo },
        { "one in, two out", 1, 2, Behaviour::passThrough, in220, in220, 0.0 },
        { "two in, one out", 2, 1, Behaviour::passThrough, in220, in220, 0.0 },
    };

    for (auto& c : cases)
    {
        FakeInstance fake (c.ins, c.outs, c.behaviour);
        // A block size of 32 is asked for; BlockLength shows it is raised to 64.
        const auto result = tesk::roll::probeHostedAudio (fake, 44100.0, 32);

        EXPECT_TRUE (result.processed) << c.row;
        EXPECT_NEAR (result.inputRms, c.input, 1e-9) << c.row;
        EXPECT_NEAR (result.outputRms, c.output, 1e-6) << c.row;
        EXPECT_NEAR (result.differenceRms, c.difference, 1e-6) << c.row;
        EXPECT_EQ (fake.blocks, 16) << c.row;
        // The buffer carries the larger of the input and output counts.
        EXPECT_EQ (fake.bufferChannels, juce::jmax (c.ins, c.outs)) << c.row;
        EXPECT_EQ (fake.prepareCalls, 1) << c.row;
        EXPECT_EQ (fake.releaseCalls, 1) << c.row;
        EXPECT_TRUE (fake.nonRealtimeWhenPrepared) << c.row;
        EXPECT_TRUE (fake.isNonRealtime()) << c.row;
    }

    // Checks sineRms against 0.2 / sqrt 2, about 0.1414.
    EXPECT_NEAR (in220, 0.1414, 0.002);
}

TEST (AudioProbe, SignalRunsOnAcrossBlocks)
{
    FakeInstance fake (1, 2, Behaviour::passThrough);
    // Sixteen blocks of 100 samples give 1600 samples, checked against one unbroken sine, so the
    // phase must carry across blocks.
    tesk::roll::probeHostedAudio (fake, 48000.0, 100);

    ASSERT_EQ (fake.received.size(), 2);
    ASSERT_EQ (fake.received[0].size(), 1600);
    for (int t = 0; t < 1600; ++t)
    {
        const auto expected = (float) (0.2 * std::sin (t * (6.283185307179586 * 220.0) / 48000.0));
        ASSERT_EQ (fake.received[0][t], expected) << "sample " << t;
        // The second channel has no input bus, so it must stay zero.
        ASSERT_EQ (fake.received[1][t], 0.0f) << "sample " << t;   // no input: silent
    }
}

TEST (AudioProbe, BlockLength)
{
    // Pairs of requested and expected length: requests under 64 are raised to 64, larger ones are
    // kept.
    const std::pair<int, int> cases[] = { { 32, 64 }, { 1, 64 }, { 64, 64 }, { 1024, 1024 } };

    for (auto [asked, used] : cases)
    {
        FakeInstance fake (2, 2, Behaviour::passThrough);
        EXPECT_TRUE (tesk::roll::probeHostedAudio (fake, 44100.0, asked).processed);
        EXPECT_EQ (fake.preparedBlockSize, used) << asked;
        EXPECT_EQ (fake.bufferLengths, juce::Array<int> { used }) << asked;
    }
}

TEST (AudioProbe, FailuresAndNonFiniteOutput)
{
    struct Case { const char* row; int ins, outs; Behaviour behaviour; int prepares, releases; };
    const Case cases[] = {
        { "no inputs", 0, 2, Behaviour::passThrough, 0, 0 },
        { "no outputs", 2, 0, Behaviour::passThrough, 0, 0 },
        { "prepare throws", 2, 2, Behaviour::throwOnPrepare, 1, 1 },
        { "a block throws", 2, 2, Behaviour::throwOnThirdBlock, 1, 1 },
    };

    for (auto& c : cases)
    {
        FakeInstance fake (c.ins, c.outs, c.behaviour);
        const auto result = tesk::roll::probeHostedAudio (fake, 44100.0, 512);

        EXPECT_FALSE (result.processed) << c.row;
        // Instances without inputs or outputs are turned down before prepareToPlay, so they cannot
        // throw.
        EXPECT_EQ (result.threw, c.prepares > 0) << c.row;      // only an instance that was called can throw
        EXPECT_EQ (result.inputRms, 0.0) << c.row;
        EXPECT_EQ (result.outputRms, 0.0) << c.row;
        EXPECT_EQ (result.differenceRms, 0.0) << c.row;
        EXPECT_EQ (fake.prepareCalls, c.prepares) << c.row;
        EXPECT_EQ (fake.releaseCalls, c.releases) << c.row;
        // The block counter is raised before the throw, so the failing block counts as the third.
        EXPECT_EQ (fake.blocks, c.behaviour == Behaviour::throwOnThirdBlock ? 3 : 0) << c.row;
    }

    // NaN output still counts as processed and carries through into both output levels.
    FakeInstance nan (2, 2, Behaviour::nan);
    const auto result = tesk::roll::probeHostedAudio (nan, 44100.0, 512);
    EXPECT_TRUE (result.processed);
    EXPECT_GT (result.inputRms, 0.1);
    EXPECT_TRUE (std::isnan (result.outputRms));
    EXPECT_TRUE (std::isnan (result.differenceRms));
}
