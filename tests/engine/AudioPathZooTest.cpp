// The audio path with the zoo's real VST3 plug-ins hosted in the chain: what JUCE's VST3 hosting
// and a real component do with the chain's buffers, buses, latency and block sizes.

#include "AudioPathTestSupport.h"
#include "ProcessorTestAccess.h"
#include "engine/HostedBuses.h"
#include "engine/PluginListRules.h"
#include "roll/Eligibility.h"
#include "support/TestSupport.h"
#include "support/ZooBundles.h"
#include "support/ZooHosting.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace
{
    using Access = TeskProcessorTestAccess;
    using tesk::test::ScopedEnv;

    /** A zoo plug-in as an installation finds it: created, not yet given buses or prepared. */
    std::unique_ptr<juce::AudioPluginInstance> createZoo (const juce::String& bundleName)
    {
        auto types = tesk::test::zooTypes (bundleName);

        if (types.isEmpty())
            return {};

        juce::VST3PluginFormat format;
        juce::String error;
        return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    }

    using tesk::test::firstDifference;
    using tesk::test::identical;
    using tesk::test::ReferenceBands;

    juce::AudioBuffer<float> noise (int channels, int samples, float amplitude = 0.5f, unsigned seed = 7)
    {
        return tesk::test::noiseBuffer (channels, samples, amplitude, seed);
    }

    /** A chain holding real plug-ins. */
    struct ZooRig : tesk::test::ChainRig
    {
        explicit ZooRig (bool prepare = true) : ChainRig (48000.0, 512, prepare) {}

        ~ZooRig()
        {
            // The hosted components go before their modules could be unloaded.
            processor.reset();
        }

        juce::AudioPluginInstance* add (const juce::String& bundleName)
        {
            auto plugin = createZoo (bundleName);

            if (plugin == nullptr)
                return nullptr;

            auto* raw = plugin.get();
            lastId = Access::install (p(), std::move (plugin));
            settle();
            return raw;
        }
    };

    void setParameter (juce::AudioPluginInstance& plugin, const juce::String& name, float value)
    {
        auto* parameter = tesk::test::parameterNamed (plugin, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }

    /** A steady stereo signal at `level` peak, the same in every block. */
    juce::AudioBuffer<float> steady (float level, int length = 512)
    {
        juce::AudioBuffer<float> b (2, length);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, i % 2 == 0 ? level : -level);

        return b;
    }

    /** Runs `seconds` of a steady input at `level` through the processor in 512-sample blocks,
        handing the audio thread's events on as the event pump would, and returns the output's
        peak over the last half second. */
    float runSteadily (TeskProcessor& p, float level, double seconds)
    {
        const auto blocks = (int) (seconds * 48000.0 / 512.0);
        const auto tailBlocks = (int) (0.5 * 48000.0 / 512.0);
        juce::MidiBuffer midi;
        auto peak = 0.0f;

        for (int b = 0; b < blocks; ++b)
        {
            auto block = steady (level);
            p.processBlock (block, midi);

            if (b >= blocks - tailBlocks)
                peak = juce::jmax (peak, block.getMagnitude (0, 512));

            if (b % 2 == 1)
                Access::handleEvents (p);
        }

        return peak;
    }
}

//==============================================================================
TEST (AudioPathZoo, PassesBlocksBitExactWhenTheChainCannotRun)
{
    const auto input = noise (2, 512);

    const auto cases = tesk::test::waysTheChainCannotRun();

    for (auto& c : cases)
    {
        ZooRig rig (false);
        auto* gain = rig.add ("Zoo Gain");
        ASSERT_NE (gain, nullptr);
        setParameter (*gain, "Output Gain", 1.0f);      // +12 dB: any processing would show

        auto block = input;
        c.run (rig, block);
        EXPECT_TRUE (identical (block, input)) << c.name << ": " << firstDifference (block, input);
    }

    // The same chain, able to run, is heard: the cases above really held the plug-in back.
    ZooRig rig (false);
    auto* gain = rig.add ("Zoo Gain");
    setParameter (*gain, "Output Gain", 1.0f);
    rig.p().prepareToPlay (48000.0, 512);
    rig.settle();

    auto block = input;
    juce::MidiBuffer midi;
    rig.p().processBlock (block, midi);
    EXPECT_NEAR (block.getSample (0, 100) / input.getSample (0, 100), std::pow (10.0f, 12.0f / 20.0f), 1.0e-3f);
}

TEST (AudioPathZoo, BandRestrictedDelayLinesUpWithItsLatency)
{
    constexpr int length = 8192;

    struct Case { int latency; int bands; int slopeDb; };
    const Case cases[] = { { 0, 2, 24 }, { 1, 2, 6 }, { 64, 5, 12 }, { 1000, 2, 24 }, { 1000, 4, 6 } };

    for (const auto& c : cases)
    {
        ScopedEnv latency ("ZOO_DELAY_LATENCY", juce::String (c.latency));
        ZooRig rig;
        auto* delay = rig.add ("Zoo Delay");
        ASSERT_NE (delay, nullptr);

        const auto row = "latency " + std::to_string (c.latency) + ", bands " + std::to_string (c.bands)
                         + ", " + std::to_string (c.slopeDb) + " dB";

        // The latency the real component reports is the one the dry bands are held back by.
        EXPECT_EQ (delay->getLatencySamples(), c.latency) << row;
        rig.p().setSlotBands (rig.lastId, 200.0f, 2000.0f, c.bands, c.slopeDb);
        rig.settle();
        EXPECT_EQ (Access::slot (rig.p(), rig.lastId).restDelay, c.latency) << row;

        const auto impulse = tesk::test::stereoImpulse (length, -1.0f);
        const auto response = rig.run (impulse, { 512 });

        // Processed bands (delayed by the plug-in) and the others (delayed by the slot) meet
        // again in step: the sum of the bands, late by exactly the latency.
        const ReferenceBands reference (impulse, 200.0f, 2000.0f, c.slopeDb == 6 ? 0 : (c.slopeDb == 12 ? 1 : 2));
        const auto expected = reference.delayedSum (c.latency, 1.0f);

        EXPECT_EQ (firstDifference (response, expected, 1.0e-6f), juce::String()) << row;
    }
}

TEST (AudioPathZoo, MonoOnlyPluginFeedsBothChannelsWithItsTrim)
{
    ZooRig rig;
    auto* filter = rig.add ("Zoo Mono Filter");
    ASSERT_NE (filter, nullptr);
    EXPECT_EQ (filter->getTotalNumInputChannels(), 1);
    EXPECT_EQ (filter->getTotalNumOutputChannels(), 1);

    {
        const juce::ScopedLock sl (Access::slotsLock (rig.p()));
        Access::slot (rig.p(), rig.lastId).trim = 0.5f;
    }

    const auto input = noise (2, 4096);
    const auto output = rig.run (input, { 512 });

    // What the filter makes of the left channel alone, in the same blocks.
    auto reference = tesk::test::instantiateZoo ("Zoo Mono Filter");
    ASSERT_NE (reference, nullptr);
    juce::AudioBuffer<float> left (1, 4096);
    left.copyFrom (0, 0, input, 0, 0, 4096);
    tesk::test::processInBlocks (*reference, left);
    left.applyGain (0.5f);

    juce::AudioBuffer<float> expected (2, 4096);
    expected.copyFrom (0, 0, left, 0, 0, 4096);
    expected.copyFrom (1, 0, left, 0, 0, 4096);

    EXPECT_GT (left.getMagnitude (0, 0, 4096), 0.05f);
    EXPECT_TRUE (identical (output, expected)) << firstDifference (output, expected);
}

TEST (AudioPathZoo, NanFromARealPluginIsReplacedByTheDryBlock)
{
    tesk::test::LogCapture log;
    ScopedEnv nan ("ZOO_MISFIT_MODE", juce::String ("nan"));
    ZooRig rig;
    ASSERT_NE (rig.add ("Zoo Misfit"), nullptr);
    const auto misfitId = rig.lastId;

    // The chain carries on after the dropped slot: the gain that follows still works.
    auto* gain = rig.add ("Zoo Gain");
    ASSERT_NE (gain, nullptr);
    setParameter (*gain, "Bypass", 1.0f);       // its own bypass: exactly what it was given

    juce::MidiBuffer midi;

    for (int b = 0; b < 4; ++b)
    {
        const auto input = noise (2, 512, 0.5f, (unsigned) b + 20);
        auto block = input;
        rig.p().processBlock (block, midi);
        EXPECT_TRUE (identical (block, input)) << "block " << b << ": " << firstDifference (block, input);
    }

    Access::handleEvents (rig.p());
    EXPECT_TRUE (log.messages().contains ("match: \"Zoo Misfit\" (slot " + juce::String (misfitId)
                                          + ") returned a non-finite sample - block dropped, chain carried on around it"))
        << log.text();
}

TEST (AudioPathZoo, HostBlocksOfAnySizeKeepTheStreamContinuous)
{
    ScopedEnv latency ("ZOO_DELAY_LATENCY", juce::String (64));

    const std::vector<std::vector<int>> patterns {
        { 256 }, { 512 }, { 1024 },
        { 256, 512, 1024, 1024, 300, 511, 513, 1, 777, 1500, 3, 2048 },
        { 511, 3, 1023, 129, 1, 1537, 17 },
    };

    for (const auto& sizes : patterns)
    {
        ZooRig rig;
        auto* delay = rig.add ("Zoo Delay");
        ASSERT_NE (delay, nullptr);
        ASSERT_EQ (delay->getLatencySamples(), 64);

        const auto input = noise (2, 20000);
        const auto output = rig.run (input, sizes);

        // The delay's own line runs on only what it is given: padding, a lost piece or a piece
        // handed over twice would all show as a break in the delayed stream.
        juce::AudioBuffer<float> expected (2, 20000);
        expected.clear();

        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom (ch, 64, input, ch, 0, 20000 - 64);

        juce::String pattern;
        for (auto s : sizes)
            pattern << s << " ";

        EXPECT_TRUE (identical (output, expected)) << pattern << ": " << firstDifference (output, expected);
    }
}

TEST (AudioPathZoo, HostedBusesFollowRealPlugins)
{
    struct Case { const char* bundle; juce::AudioChannelSet requested; bool ok; int ins, outs; };
    const Case cases[] = {
        { "Zoo Gain",        juce::AudioChannelSet::stereo(),         true, 2, 2 },
        { "Zoo Gain",        juce::AudioChannelSet::mono(),           true, 1, 1 },
        { "Zoo Gain",        juce::AudioChannelSet::disabled(),       true, 2, 2 },
        { "Zoo Gain",        juce::AudioChannelSet::create5point1(),  true, 2, 2 },
        { "Zoo Mono Filter", juce::AudioChannelSet::stereo(),         true, 1, 1 },     // falls back to mono
        { "Zoo Mono Filter", juce::AudioChannelSet::mono(),           true, 1, 1 },
        { "Zoo Synth",       juce::AudioChannelSet::stereo(),         true, 0, 2 },     // no input bus at all
        { "Zoo Synth",       juce::AudioChannelSet::mono(),           true, 0, 1 },
    };

    for (const auto& c : cases)
    {
        const auto row = juce::String (c.bundle) + " asked for " + c.requested.getDescription();
        auto plugin = createZoo (c.bundle);
        ASSERT_NE (plugin, nullptr) << row;

        EXPECT_EQ (tesk::configureHostedAudioBuses (*plugin, c.requested), c.ok) << row;
        EXPECT_EQ (plugin->getTotalNumInputChannels(), c.ins) << row;
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), c.outs) << row;

        // The layout JUCE reports is the one the component took: it processes with it.
        plugin->prepareToPlay (48000.0, 512);
        auto block = noise (juce::jmax (c.ins, c.outs), 512);
        juce::MidiBuffer midi;
        plugin->processBlock (block, midi);
        EXPECT_TRUE (std::isfinite (block.getMagnitude (0, 512))) << row;
        plugin->releaseResources();
    }
}

TEST (AudioPathZoo, ChainFollowsTheHostFromStereoToMono)
{
    ZooRig rig;
    auto* gain = rig.add ("Zoo Gain");
    ASSERT_NE (gain, nullptr);
    setParameter (*gain, "Output Gain", (float) ((-6.0 + 24.0) / 36.0));
    EXPECT_EQ (gain->getTotalNumOutputChannels(), 2);

    // As JUCE's own players do: resources released, the layout changed, prepared again.
    rig.p().releaseResources();
    ASSERT_TRUE (rig.setMonoLayout());
    rig.p().prepareToPlay (48000.0, 512);
    rig.settle();

    EXPECT_EQ (gain->getTotalNumInputChannels(), 1);
    EXPECT_EQ (gain->getTotalNumOutputChannels(), 1);

    const auto input = noise (1, 2048);
    const auto output = rig.run (input, { 512 });

    for (int i : { 0, 700, 2047 })
        EXPECT_NEAR (output.getSample (0, i), input.getSample (0, i) * std::pow (10.0f, -6.0f / 20.0f), 1.0e-5f) << i;
}

TEST (AudioPathZoo, LatencyChangedByThePluginReachesTheDryBandsAndTheHost)
{
    ScopedEnv latency ("ZOO_DELAY_LATENCY", juce::String (64));
    ZooRig rig;
    auto* delay = rig.add ("Zoo Delay");
    ASSERT_NE (delay, nullptr);
    rig.p().setSlotBands (rig.lastId, 300.0f, 3000.0f, 2, 12);
    rig.settle();
    EXPECT_EQ (rig.p().getLatencySamples(), 64);

    // The component announces its new latency itself (a restart request to the host), on
    // its own time: the chain follows once that has come through.
    setParameter (*delay, "Latency", 1000.0f / 4096.0f);
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&]
    {
        const juce::ScopedLock sl (Access::slotsLock (rig.p()));
        return Access::slot (rig.p(), rig.lastId).restDelay == 1000;
    }, 5000));
    EXPECT_EQ (delay->getLatencySamples(), 1000);
    EXPECT_EQ (rig.p().getLatencySamples(), 1000);

    constexpr int length = 4096;
    const auto impulse = tesk::test::stereoImpulse (length, 1.0f);
    rig.settle();
    const auto response = rig.run (impulse, { 512 });

    const ReferenceBands reference (impulse, 300.0f, 3000.0f, 1);
    const auto expected = reference.delayedSum (1000, 1.0f);

    EXPECT_EQ (firstDifference (response, expected, 1.0e-6f), juce::String());
}

TEST (AudioPathZoo, APluginThatSettlesLateIsMatchedWhereItSettles)
{
    tesk::test::LogCapture log;
    TeskProcessor p;
    p.prepareToPlay (48000.0, 512);

    // Its first quarter second passes the input unchanged; from then on it is 40 dB quieter.
    auto plugin = createZoo ("Zoo Settle");
    ASSERT_NE (plugin, nullptr);
    const auto id = Access::install (p, std::move (plugin), true);

    constexpr float input = 0.25f;      // -12 dBFS
    const auto afterArrival = runSteadily (p, input, 6.0);
    EXPECT_FALSE (Access::slot (p, id).arriving);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (afterArrival / input), 0.0f, 0.5f);

    // The arrival trims it as far as it may (+24 dB), the chain match lifts the rest.
    const auto slotName = "\"Zoo Settle\" (slot " + juce::String (id) + ")";
    EXPECT_TRUE (log.messages().contains ("arrival: " + slotName + " measured -40.0 dB against its input - coming in with 24.0 dB of trim"))
        << log.text();
    EXPECT_TRUE (log.messages().contains ("match: chain in -12.0 dBFS, out -28.0 dBFS -> holding trim 16.0 dB")) << log.text();

    // The audio device restarts with it live: it opens loud once more, and the chain is
    // measured again from unity gain.
    p.prepareToPlay (48000.0, 512);
    const auto afterRestart = runSteadily (p, input, 4.0);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (afterRestart / input), 0.0f, 0.5f);

    juce::StringArray held;
    for (auto& line : log.messages())
        if (line.startsWith ("match: chain in"))
            held.add (line);

    EXPECT_EQ (held.strings.getLast(), juce::String ("match: chain in -12.0 dBFS, out -28.0 dBFS -> holding trim 16.0 dB"))
        << log.text();
    EXPECT_EQ (held.indexOf (held.strings.getLast()), held.size() - 2) << log.text();      // once after each
}

TEST (AudioPathZoo, APluginWithoutAudioIsNotOfferedAndNeverStaysArriving)
{
    const auto types = tesk::test::zooTypes ("Zoo Arp");
    ASSERT_EQ (types.size(), 1);
    const auto& arp = *types[0];
    EXPECT_EQ (arp.numInputChannels, 0);
    EXPECT_EQ (arp.numOutputChannels, 0);

    // Neither rolled nor listed, where an effect of the same folder is both.
    const juce::Array<juce::File> roots { tesk::test::zooFolder() };
    const auto gain = tesk::test::zooTypes ("Zoo Gain");
    ASSERT_EQ (gain.size(), 1);

    for (const auto* type : { &arp, static_cast<const juce::PluginDescription*> (gain[0]) })
    {
        const auto offered = type != &arp;
        EXPECT_EQ (tesk::roll::isRollableDescription (*type, {}, nullptr), offered) << type->name;
        EXPECT_EQ (tesk::isPickableDescription (*type, tesk::test::zooBundle (type->name).getFullPathName(), roots, nullptr),
                   offered) << type->name;
    }

    // Given a slot all the same, it is not measured for ever: the hold cap ends its arrival,
    // and the block passes it untouched.
    ScopedEnv holdCap ("TESK_ARRIVAL_HOLD_CAP_MS", juce::String (1000));
    tesk::test::LogCapture log;
    ZooRig rig;
    auto plugin = createZoo ("Zoo Arp");
    ASSERT_NE (plugin, nullptr);
    rig.lastId = Access::install (rig.p(), std::move (plugin), true);
    rig.settle();

    const auto input = noise (2, 512);
    juce::MidiBuffer midi;

    for (int b = 0; b < 100; ++b)        // a little over a second
    {
        auto block = input;
        rig.p().processBlock (block, midi);
        ASSERT_TRUE (identical (block, input)) << "block " << b;
    }

    EXPECT_FALSE (Access::slot (rig.p(), rig.lastId).arriving);
    Access::handleEvents (rig.p());
    EXPECT_TRUE (log.messages().contains ("arrival: \"Zoo Arp\" (slot " + juce::String (rig.lastId)
                                          + ") measured -100.0 dB against its input - coming in with 0.0 dB of trim"))
        << log.text();
}
