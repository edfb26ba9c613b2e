// The whole road of one roll: a folder of the zoo's bundles, a prepared processor, a roll of a
// new slot, the installation, the arrival measurement and the chain's level match.

#include "LoadTestSupport.h"
#include "ProcessorTestAccess.h"

#include <cmath>

namespace
{
    using namespace tesk::test;

    double rmsOf (const std::vector<float>& samples, size_t from)
    {
        double sum = 0.0;
        for (auto i = from; i < samples.size(); ++i)
            sum += (double) samples[i] * samples[i];
        return std::sqrt (sum / (double) (samples.size() - from));
    }
}

TEST (LoadEndToEnd, ARolledEffectIsInstalledMeasuredAndHeardAtTheInputsLevel)
{
    const auto folder = makeTempFolder ("plugins");
    copyZooBundles ({ "Zoo Gain", "Zoo Delay", "Zoo Mono Filter", "Zoo Synth", "Zoo Garbage", "Zoo Crash", "Zoo Empty" }, folder);
    useOnlyScanFolder (folder);

    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");
    ScopedEnv window ("TESK_MATCH_WINDOW_MS", "200");
    ScopedEnv fade ("TESK_MATCH_FADE_MS", "50");
    // The rolled plug-in comes with a preset of its own choosing, a filter's possibly far from
    // flat: its arrival trim (from peaks, which its first transient raises) is then only close,
    // and the chain's match corrects the rest. Without an arrival fade the match's window holds
    // the plug-in alone rather than a blend with the dry signal, so it measures what is heard.
    ScopedEnv arrivalFade ("TESK_ARRIVAL_FADE_MS", "0");
    LogCapture log;

    TeskProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.requestRandomPlugin (0);

    ASSERT_TRUE (waitForLog (log, "install: READY", 60000)) << log.text();

    const auto view = p.getTeskView();
    ASSERT_EQ (view.slots.size(), 1u);
    const auto name = view.slots[0].name;
    EXPECT_TRUE (juce::StringArray ({ "Zoo Gain", "Zoo Delay", "Zoo Mono Filter" }).contains (name)) << name;
    EXPECT_EQ (view.slots[0].phase, (int) TeskProcessor::SlotPhase::ready);
    EXPECT_TRUE (view.slots[0].arriving);

    // Play a sine through the chain, as the audio thread would, letting the message thread
    // hand the audio thread's events on between blocks.
    constexpr int block = 512;
    constexpr float amplitude = 0.25f;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<float> input, output;
    int position = 0;

    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i, ++position)
            {
                const auto x = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * position / 48000.0);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
                input.push_back (x);
            }

            p.processBlock (buffer, midi);

            for (int i = 0; i < block; ++i)
                output.push_back (buffer.getSample (0, i));

            if (b % 4 == 3)
                runMessageLoopFor (2);
        }
    };

    play (60);      // over half a second: the arrival window of 200 ms and its fade
    ASSERT_TRUE (waitForLog (log, "arrival: \"" + name + "\" (slot 1) measured", 2000)) << log.text();
    EXPECT_FALSE (p.getTeskView().slots[0].arriving);

    play (200);     // the chain is measured again and its gain faded in
    const auto tailStart = output.size() - 48000 / 2;
    const auto inDb = juce::Decibels::gainToDecibels (rmsOf (input, tailStart));
    const auto outDb = juce::Decibels::gainToDecibels (rmsOf (output, tailStart));
    EXPECT_NEAR (outDb, inDb, 0.5) << name << "\n" << log.text();

    EXPECT_FALSE (log.contains ("\"Zoo Synth\" (slot"));
    EXPECT_FALSE (log.contains ("load: instantiate begin \"Zoo Garbage\""));
    EXPECT_FALSE (log.contains ("load: instantiate begin \"Zoo Crash\""));
}
