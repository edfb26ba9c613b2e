/*
 * Tests LevelMatch, which compares a chain's output level with its input peak, holds the trim gain
 * that restores the input level, glides the gain toward it, fades the output in, clamps what the
 * chain produced to a ceiling, merges arm requests, and measures a new plug-in's arrival trim. It
 * also tests SettleWatch, which waits out plug-in adjustments with a quiet period and a cap across
 * a 32-bit clock wrap, and TeskProcessor's wiring of both, driven through TeskProcessorTestAccess
 * and a FakeHostedPlugin. MatchFeed drives steady blocks through a match. Processor tests read the
 * log through LogCapture, pumping the message loop until lines appear.
 */
#include "FakeHostedPlugin.h"
#include "ProcessorTestAccess.h"
#include "engine/LevelMatch.h"
#include "engine/SettleWatch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
    using tesk::LevelMatch;
    using tesk::MatchState;
    using tesk::SettleWatch;

    // A block of 480 samples at 48 kHz is 10 ms, so one second of audio is 100 blocks.
    constexpr double rate = 48000.0;
    constexpr int blockLength = 480;

    /** Feeds the match blocks of a steady input at `inputLevel` through a chain of `chainGain`,
        the way the processor does: the peak before the chain, the block after it. */
    struct MatchFeed
    {
        LevelMatch match;
        int heldEvents = 0;
        juce::AudioBuffer<float> block { 2, blockLength };

        // prepare gives the match its sample rate, which every millisecond- or second-based timing
        // in these tests depends on.
        explicit MatchFeed (LevelMatch::Config config = {}) : match (config)
        {
            match.prepare (rate);
        }

        void run (float inputLevel, float chainGain, double seconds, bool active = true)
        {
            // The duration is rounded to whole blocks, for example 1.5 s becomes 1.5 × 48000 / 480
            // = 150 blocks.
            const auto blocks = (int) std::lround (seconds * rate / blockLength);

            for (int b = 0; b < blocks; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (block.getWritePointer (ch), inputLevel * chainGain, blockLength);

                // The arguments are the block, the input peak, the length, whether the chain
                // processed the block, whether the match is active, and whether the chain is
                // settled. Counting held events checks that reaching the held state is reported
                // exactly once.
                heldEvents += match.process (block, inputLevel, blockLength, true, active, true).held ? 1 : 0;
            }
        }
    };
}

//==============================================================================
TEST (LevelMatch, HoldsTheGainThatBringsTheChainBackToItsInputLevel)
{
    // The expected held gain is the reciprocal of the chain gain within limits. For example, a 2.0
    // chain holds 0.5, while a 100× chain holds 0.0631 (−24 dB) and a 0.01 chain holds 15.85 (+24
    // dB), so a 40 dB difference is expected to be trimmed by only 24 dB either way. A window is
    // 1.5 s: 1.4 s is still measuring, 1.5 s is held. A silent chain stays at unity and is only
    // held after 12 s, which is eight windows.
    struct Case { const char* name; float input; float chainGain; double seconds; MatchState stage; float heldGain; };
    const Case cases[] = {
        { "chain 6 dB louder",          0.25f,   2.0f,    1.5,  MatchState::held,      0.5f },
        { "chain 40 dB quieter",        0.25f,   0.01f,   1.5,  MatchState::held,      15.85f },
        { "chain 40 dB louder",         0.005f,  100.0f,  1.5,  MatchState::held,      0.0631f },
        { "silent chain, one window",   0.25f,   0.0f,    1.5,  MatchState::measuring, 1.0f },
        { "silent chain, eight windows",0.25f,   0.0f,    12.0, MatchState::held,      1.0f },
        { "input under the floor",      0.000316f, 2.0f,  3.0,  MatchState::waiting,   1.0f },
        { "not a full window yet",      0.25f,   2.0f,    1.4,  MatchState::measuring, 1.0f },
    };

    for (auto& c : cases)
    {
        MatchFeed feed;
        feed.run (c.input, c.chainGain, c.seconds);

        EXPECT_EQ (feed.match.getStage(), c.stage) << c.name;
        EXPECT_NEAR (feed.match.getHeldGain(), c.heldGain, 0.001f) << c.name;
        EXPECT_EQ (feed.heldEvents, c.stage == MatchState::held ? 1 : 0) << c.name;
        // The published state must agree with the stage whenever the match is active.
        EXPECT_EQ (feed.match.getPublishedState(), c.stage) << c.name;
    }
}

TEST (LevelMatch, PublishesTheHeldLevelsInDecibels)
{
    MatchFeed feed;
    // 0.25 is −12.04 dBFS, and a chain gain of 2.0 adds 6.02 dB, giving −6.02 dBFS out and a −6.02
    // dB trim.
    feed.run (0.25f, 2.0f, 3.0);      // -12 dBFS through a +6 dB chain

    EXPECT_NEAR (feed.match.getInDb(), -12.04f, 0.01f);
    EXPECT_NEAR (feed.match.getOutDb(), -6.02f, 0.01f);
    EXPECT_NEAR (feed.match.getTrimDb(), -6.02f, 0.01f);
    // After the held 0.5 trim is applied, the chain's 0.5 output comes back to 0.25 by the end of
    // the block.
    EXPECT_NEAR (feed.block.getSample (0, blockLength - 1), 0.25f, 0.001f);   // back at the input level
}

TEST (LevelMatch, GainApproachesItsTargetWithA150MsTimeConstantWhateverTheBlockSize)
{
    // 7200 samples is 150 ms at 48 kHz, and it divides exactly into 75, 15 or 3 blocks of these
    // sizes. All three must land on the same gain, so the smoothing cannot depend on block size.
    for (int length : { 96, 480, 2400 })
    {
        LevelMatch match;
        match.prepare (rate);
        juce::AudioBuffer<float> block (1, length);

        // 150 ms of a +6 dB chain: the provisional ratio 0.5 is the target from the first block.
        for (int done = 0; done < 7200; done += length)
        {
            juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.5f, length);
            match.process (block, 0.25f, length, true, true, true);
        }

        // Starting at 1.0 and heading for 0.5, one time constant leaves e⁻¹ of the gap: 0.5 + 0.5
        // × 0.368 ≈ 0.684.
        EXPECT_NEAR (match.getCurrentGain(), 0.5f + 0.5f * std::exp (-1.0f), 1.0e-4f) << "blocks of " << length;
    }
}

TEST (LevelMatch, FadeRampsTheOutputInFromSilence)
{
    struct Case { double fadeMs; int blocksToFull; };
    // A 300 ms fade is 14400 samples, which is 30 blocks of 480. A 0 ms fade has its length
    // clamped to one sample below, yet the expected values still ramp from 0 across the first
    // block, because start is 0 and end is 1 for block 0.
    const Case cases[] = { { 300.0, 30 }, { 0.0, 1 } };

    for (auto& c : cases)
    {
        LevelMatch::Config config;
        config.fadeMs = c.fadeMs;
        LevelMatch match (config);
        match.prepare (rate);
        // Arming with both reset and fade set makes the next block start from silence.
        match.requestArm (true, true);

        const auto fadeLength = std::max (1.0, c.fadeMs * 0.001 * rate);
        juce::AudioBuffer<float> block (1, blockLength);

        for (int b = 0; b < c.blocksToFull + 1; ++b)
        {
            juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, blockLength);
            match.process (block, 1.0f, blockLength, false, false, true);   // inactive: only the fade

            // Expected fade position at each block's edges. For block 1 of the 300 ms fade, start
            // is 480/14400 ≈ 0.033 and end is 960/14400 ≈ 0.067, with samples interpolated
            // linearly in between.
            const auto start = (float) std::min (1.0, b * blockLength / fadeLength);
            const auto end = (float) std::min (1.0, (b + 1) * blockLength / fadeLength);

            for (int i : { 0, 1, blockLength / 2, blockLength - 1 })
                ASSERT_NEAR (block.getSample (0, i), start + (float) i * (end - start) / blockLength, 1.0e-5f)
                    << "fade " << c.fadeMs << " ms, block " << b << ", sample " << i;
        }
    }
}

TEST (LevelMatch, CeilingClampsOnlyWhatTheChainProduced)
{
    struct Case { float in; float expected; };
    // The ceiling is ±2.0, which the processor's log calls +6 dBFS. Values within it pass
    // untouched, larger ones keep their sign and are clamped, and NaN or ±infinity become 0.
    const Case cases[] = {
        { 1.5f, 1.5f }, { 2.0f, 2.0f }, { 3.0f, 2.0f }, { -3.0f, -2.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { std::numeric_limits<float>::infinity(), 0.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
    };

    for (auto& c : cases)
    {
        for (bool chainProcessed : { true, false })
        {
            LevelMatch match;
            match.prepare (rate);
            juce::AudioBuffer<float> block (2, 64);
            block.clear();
            // A single test sample in an otherwise silent block. With an input peak of 0 and the
            // match inactive, only the ceiling can change the block.
            block.setSample (1, 10, c.in);

            const auto events = match.process (block, 0.0f, 64, chainProcessed, false, true);
            const auto out = block.getSample (1, 10);
            // For NaN, expected != in is true, so replacing a NaN with 0 counts as a change that
            // must report ceilingHit.
            const auto changed = c.expected != c.in;

            if (chainProcessed)
            {
                EXPECT_EQ (out, c.expected) << c.in;
                EXPECT_EQ (events.ceilingHit, changed) << c.in;
            }
            else
            {
                // When the chain did not process the block, the sample must come back exactly as
                // written. NaN never equals itself, so it is checked separately.
                EXPECT_TRUE (out == c.in || (std::isnan (out) && std::isnan (c.in))) << c.in;
                EXPECT_FALSE (events.ceilingHit) << c.in;
            }
        }
    }
}

TEST (LevelMatch, RequestsMergeUntilABlockTakesThem)
{
    struct Case { std::vector<std::pair<bool, bool>> requests; int pending; };
    // From these cases, a plain arm sets 1, a reset adds 2 and a fade adds 4 (fadeIn), and
    // successive requests are OR-ed. For example, a reset-only request plus a fade-only request
    // gives 1|2|4 = 7, and a reset request after a plain arm gives 3.
    const Case cases[] = {
        { { { true, true }, { false, false } }, 7 },
        { { { false, false }, { true, false } }, 3 },
        { { { false, false } }, 1 },
        { { { true, false }, { false, true } }, 7 },
    };

    for (auto& c : cases)
    {
        LevelMatch match;
        match.prepare (rate);

        for (auto [reset, fade] : c.requests)
            match.requestArm (reset, fade);

        EXPECT_EQ (match.getPendingRequest(), c.pending);

        juce::AudioBuffer<float> block (1, blockLength);
        juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, blockLength);
        // An active block takes the merged request and clears it. Whether the first sample comes
        // out as 0 shows whether the fade bit was part of the request.
        match.process (block, 1.0f, blockLength, false, true, true);

        EXPECT_EQ (match.getPendingRequest(), 0);
        EXPECT_EQ (block.getSample (0, 0) == 0.0f, (c.pending & LevelMatch::fadeIn) != 0);   // faded from silence
    }
}

TEST (LevelMatch, ReMeasureKeepsTheHeldGainUnlessReset)
{
    MatchFeed feed;
    feed.run (0.25f, 2.0f, 1.5);
    ASSERT_EQ (feed.match.getStage(), MatchState::held);

    // Re-arming without reset keeps the held 0.5, so after 0.1 s with a unity chain the gain is
    // still 0.5 rather than gliding toward 1.
    feed.match.requestArm (false, false);
    feed.run (0.25f, 1.0f, 0.1);      // the chain changed: no longer louder
    EXPECT_EQ (feed.match.getStage(), MatchState::measuring);
    EXPECT_NEAR (feed.match.getCurrentGain(), 0.5f, 0.001f);

    feed.match.requestArm (true, false);
    feed.run (0.25f, 1.0f, 0.1);
    // 0.1 s is less than the 150 ms time constant, so a glide from 0.5 could not reach 1.0 yet.
    // The reset is therefore expected to drop the held gain instead of gliding from it.
    EXPECT_NEAR (feed.match.getCurrentGain(), 1.0f, 0.001f);
}

TEST (LevelMatch, InactiveMatchPassesUnityAndResumesItsStage)
{
    MatchFeed feed;
    feed.run (0.25f, 2.0f, 1.0);
    // 1.0 s is short of the 1.5 s window, so the match is still measuring.
    ASSERT_EQ (feed.match.getStage(), MatchState::measuring);

    feed.run (0.25f, 2.0f, 0.1, false);
    // While inactive, the match publishes off and passes unity, but keeps its stage and its
    // measurement so far.
    EXPECT_EQ (feed.match.getPublishedState(), MatchState::off);
    EXPECT_EQ (feed.match.getCurrentGain(), 1.0f);
    EXPECT_EQ (feed.match.getStage(), MatchState::measuring);

    feed.run (0.25f, 2.0f, 0.5);
    // 1.0 s active before plus 0.5 s now makes the full 1.5 s window, so the inactive 0.1 s in
    // between neither counted nor restarted the window.
    EXPECT_EQ (feed.match.getStage(), MatchState::held);
}

TEST (LevelMatch, ArrivalTrimsANewPluginToItsInputLevel)
{
    struct Case { const char* name; float in, out; bool finite; double seconds; bool ends; float trim; };
    // The arrival measurement shares the 1.5 s window and the ±24 dB limit with the chain match. A
    // silent output ends at unity. With no input it only ends at a 10 s cap, which 9.9 s misses,
    // and non-finite output is treated like no input.
    const Case cases[] = {
        { "6 dB louder",                0.25f, 0.5f,   true,  1.5,  true,  0.5f },
        { "not a window yet",           0.25f, 0.5f,   true,  1.4,  false, 1.0f },
        { "40 dB quieter",              0.25f, 0.0025f, true, 1.5,  true,  15.85f },
        { "silent output",              0.25f, 0.0f,   true,  1.5,  true,  1.0f },
        { "no input: the hold cap",     0.0f,  0.0f,   true,  10.0, true,  1.0f },
        { "no input: before the cap",   0.0f,  0.0f,   true,  9.9,  false, 1.0f },
        { "non-finite output counts no input", 0.25f, 0.5f, false, 9.9, false, 1.0f },
    };

    for (auto& c : cases)
    {
        LevelMatch match;
        match.prepare (rate);
        LevelMatch::Arrival arrival;
        auto trim = 1.0f;
        auto ended = false;

        // Stops at the first block that reports the arrival finished, so trim keeps the value set
        // at that moment.
        for (int b = 0; b < (int) std::lround (c.seconds * rate / blockLength) && ! ended; ++b)
            ended = match.measureArrival (arrival, trim, c.in, c.out, c.finite, blockLength);

        EXPECT_EQ (ended, c.ends) << c.name;
        EXPECT_NEAR (trim, c.trim, 0.001f) << c.name;
    }
}

TEST (LevelMatch, BothMeasurementsWaitForTheLevelToSettle)
{
    // The output's level against a steady input, in dB, t seconds into the measurement; the
    // chain match is told the chain is not settled (a slot fading in) until `unsettledUntil`.
    struct Case
    {
        const char* name;
        std::function<float (double)> levelDb;
        double unsettledUntil;
        double arrivalEnds; float trimDb;
        double chainHolds;  float heldDb;
    };

    // Expected times in seconds. Steady output ends both measurements at 1.5 s, one window. A drop
    // at 0.25 s delays both to 2.25 s. Holding the chain unsettled for 0.3 s moves only the
    // chain's hold, to 0.3 + 1.5 = 1.8 s, because the arrival measurement takes no settle flag. A
    // level that never steadies ends only at the same 10 s and 12 s after which earlier cases give
    // up, still at 0 dB.
    const Case cases[] = {
        { "steady, 6 dB louder", [] (double) { return 6.0f; }, 0.0, 1.5, -6.0f, 1.5, -6.0f },
        { "40 dB quieter after a quarter second", [] (double t) { return t < 0.25 ? 0.0f : -40.0f; },
          0.0, 2.25, 24.0f, 2.25, 24.0f },
        { "the dry input for a 0.3 s fade, then 40 dB quieter", [] (double t) { return t < 0.3 ? 0.0f : -40.0f; },
          0.3, 2.25, 24.0f, 1.8, 24.0f },
        { "alternating by 12 dB every half window", [] (double t) { return (int) (t / 0.75) % 2 == 0 ? 0.0f : -12.0f; },
          0.0, 10.0, 0.0f, 12.0, 0.0f },
    };

    constexpr float input = 0.25f;
    // Each block is 0.01 s.
    constexpr double blockSeconds = blockLength / rate;

    for (auto& c : cases)
    {
        LevelMatch match;
        match.prepare (rate);
        LevelMatch::Arrival arrival;
        auto trim = 1.0f;
        double arrivalEnded = -1.0, chainHeld = -1.0;
        juce::AudioBuffer<float> block (2, blockLength);

        // Runs at most 1500 blocks (15 s), beyond both caps, and stops once both measurements have
        // ended.
        for (int b = 0; b < 1500 && (arrivalEnded < 0.0 || chainHeld < 0.0); ++b)
        {
            // The level is sampled at each block's middle but the end time is recorded at its end,
            // which is why the expectations allow half a block of tolerance.
            const auto middle = (b + 0.5) * blockSeconds, end = (b + 1) * blockSeconds;
            // The −200 dB floor lets decibelsToGain return a tiny gain instead of 0 for very low
            // levels.
            const auto output = input * juce::Decibels::decibelsToGain (c.levelDb (middle), -200.0f);

            if (arrivalEnded < 0.0 && match.measureArrival (arrival, trim, input, output, true, blockLength))
                arrivalEnded = end;

            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), output, blockLength);

            // The chain is reported unsettled until the case's unsettledUntil, which is how a slot
            // still fading in is modelled.
            if (match.process (block, input, blockLength, true, true, middle >= c.unsettledUntil).held)
                chainHeld = end;
        }

        EXPECT_NEAR (arrivalEnded, c.arrivalEnds, 0.5 * blockSeconds) << c.name;
        EXPECT_NEAR (juce::Decibels::gainToDecibels (trim), c.trimDb, 0.05f) << c.name;
        EXPECT_NEAR (chainHeld, c.chainHolds, 0.5 * blockSeconds) << c.name;
        EXPECT_NEAR (juce::Decibels::gainToDecibels (match.getHeldGain()), c.heldDb, 0.05f) << c.name;
        EXPECT_NEAR (match.getHeldDb(), c.heldDb, 0.05f) << c.name;
    }
}

//==============================================================================
TEST (SettleWatch, ReMeasuresOnceTheAdjustmentsSettle)
{
    // Judging by the checks, the watch waits 3000 ms after the last adjustment and gives up after
    // 12000 ms.
    SettleWatch watch (3000, 12000);

    // Only the first adjustment of a period returns true, which the caller treats as the moment to
    // start its timer.
    EXPECT_TRUE (watch.noteAdjusted (1000));
    EXPECT_FALSE (watch.noteAdjusted (2000));       // same period, moves its end

    EXPECT_EQ (watch.check (4999).outcome, SettleWatch::Outcome::waiting);
    // 5000 is 3000 ms after the adjustment at 2000, so the period settles then and elapsedMs is
    // 5000 − 2000 = 3000.
    const auto done = watch.check (5000);
    EXPECT_EQ (done.outcome, SettleWatch::Outcome::settled);
    EXPECT_EQ (done.elapsedMs, 3000u);
    EXPECT_FALSE (watch.isSettling());
    // Once a period has ended, the watch reports idle until the next adjustment.
    EXPECT_EQ (watch.check (6000).outcome, SettleWatch::Outcome::idle);

    EXPECT_EQ (SettleWatch::describe (done), "match: a plug-in was adjusted (settled after 3000ms) - measuring the chain again");
    EXPECT_EQ (SettleWatch::describe ({ SettleWatch::Outcome::capped, 12050 }),
               "match: a plug-in was adjusted (still reporting after 12050ms) - measuring the chain again");
}

TEST (SettleWatch, APluginThatNeverStopsIsReMeasuredAtTheCap)
{
    // A parameter moving every 100 ms for 55 s, the 150 ms timer running from each period's
    // start, the clock starting just below the counter's wrap.
    SettleWatch watch (3000, 12000);
    // The clock starts 30000 ms below the 32-bit wrap, so the wrap falls about 30 s into the run,
    // within the adjustments; the watch's time arithmetic is expected to work across it.
    const juce::uint32 origin = 0xffffffffu - 30000u;
    std::vector<SettleWatch::Check> ends;
    juce::uint32 timerStart = 0;
    auto timerRunning = false;

    for (juce::uint32 t = 0; t <= 70000; t += 10)
    {
        // Adjustments arrive every 100 ms until 55 s. Only one that opens a new period restarts
        // the emulated timer.
        if (t <= 55000 && t % 100 == 0 && watch.noteAdjusted (origin + t))
        {
            timerRunning = true;
            timerStart = t;
        }

        // The emulated timer checks every 150 ms, counted from the start of its period.
        if (timerRunning && t > timerStart && (t - timerStart) % 150 == 0)
        {
            const auto c = watch.check (origin + t);

            if (c.outcome != SettleWatch::Outcome::waiting)
            {
                timerRunning = false;
                ends.push_back (c);
            }
        }
    }

    // Each capped period lasts about 12 s, so four of them cover about 48 s. The fifth period then
    // starts, the adjustments stop at 55 s, and it settles about 3 s later, before its own cap:
    // four capped periods plus one settled.
    ASSERT_EQ (ends.size(), 5u);

    for (size_t i = 0; i + 1 < ends.size(); ++i)
    {
        EXPECT_EQ (ends[i].outcome, SettleWatch::Outcome::capped) << i;
        EXPECT_GE (ends[i].elapsedMs, 12000u) << i;
        EXPECT_LE (ends[i].elapsedMs, 12150u) << i;
    }

    EXPECT_EQ (ends.back().outcome, SettleWatch::Outcome::settled);
    EXPECT_GE (ends.back().elapsedMs, 3000u);
    EXPECT_LE (ends.back().elapsedMs, 3150u);
}

//==============================================================================
namespace
{
    using Access = TeskProcessorTestAccess;

    // Alternating ±level gives a block whose peak is level, with the same RMS.
    juce::AudioBuffer<float> steady (float level)
    {
        juce::AudioBuffer<float> b (2, blockLength);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockLength; ++i)
                b.setSample (ch, i, (i % 2 == 0 ? level : -level));

        return b;
    }
}

TEST (ProcessorMatch, HoldsAChainThatAddsSixDecibelsAndLogsIt)
{
    tesk::test::LogCapture log;
    TeskProcessor processor;
    processor.prepareToPlay (rate, blockLength);

    tesk::test::FakeHostedPlugin::Options louder;
    louder.gain = 2.0f;
    Access::install (processor, std::make_unique<tesk::test::FakeHostedPlugin> (louder));

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block;

    // 200 blocks is 2 s, past the 1.5 s window, so the chain's +6 dB is held and trimmed away.
    for (int b = 0; b < 200; ++b)       // 2 s at -12 dBFS
    {
        block = steady (0.25f);
        processor.processBlock (block, midi);
    }

    EXPECT_NEAR (block.getMagnitude (0, blockLength), 0.25f, 0.002f);
    const auto info = processor.getMatchInfo();
    EXPECT_TRUE (info.on);
    EXPECT_EQ (info.matchState, (int) MatchState::held);

    // The log line is written from the message thread, so the loop is pumped until it appears.
    ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return log.contains ("match: chain in"); }, 5000));
    EXPECT_TRUE (log.messages().contains ("match: chain in -12.0 dBFS, out -6.0 dBFS -> holding trim -6.0 dB")) << log.text();
}

TEST (ProcessorMatch, SwitchAndRecalibrateLogAndRequest)
{
    tesk::test::LogCapture log;
    TeskProcessor processor;
    processor.prepareToPlay (rate, blockLength);
    // Clears whatever request is already pending, so that the checks below start from 0.
    Access::consumeMatchRequest (processor);

    processor.setMatchEnabled (true);               // already on: nothing
    EXPECT_EQ (Access::pendingRequest (processor), 0);

    processor.setMatchEnabled (false);
    EXPECT_FALSE (processor.getMatchInfo().on);
    processor.setMatchEnabled (true);
    // Switching back on requests an arm with reset (1|2 = 3); a recalibration requests a plain arm
    // (1).
    EXPECT_EQ (Access::pendingRequest (processor), 3);

    Access::consumeMatchRequest (processor);
    processor.recalibrateMatch();
    EXPECT_EQ (Access::pendingRequest (processor), 1);

    const juce::StringArray expected { "match: switched off", "match: switched on", "match: measuring the chain again on request" };
    juce::StringArray lines;
    for (auto& line : log.messages())
        if (line.startsWith ("match:"))
            lines.add (line);

    EXPECT_EQ (lines, expected);
}

TEST (ProcessorMatch, AdjustedPluginIsMeasuredAgainOnceItSettles)
{
    // Shortens the settle period to 200 ms for this processor.
    tesk::test::ScopedEnv settle ("TESK_MATCH_SETTLE_MS", juce::String ("200"));
    tesk::test::LogCapture log;
    TeskProcessor processor;
    processor.prepareToPlay (rate, blockLength);

    auto plugin = std::make_unique<tesk::test::FakeHostedPlugin> (tesk::test::FakeHostedPlugin::Options {});
    auto* raw = plugin.get();
    Access::install (processor, std::move (plugin));
    Access::consumeMatchRequest (processor);

    // Reported from another thread, as plug-ins do: only flags are set there.
    std::thread ([raw] { raw->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true)); }).join();
    // The flag is set on the reporting thread itself, so settling shows immediately, before the
    // message loop runs.
    EXPECT_TRUE (processor.getMatchInfo().settling);

    ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return log.contains ("settled after"); }, 5000)) << log.text();
    EXPECT_FALSE (processor.getMatchInfo().settling);
    // Settling leaves a plain arm request, 1, so the chain is measured again without dropping the
    // held gain.
    EXPECT_EQ (Access::pendingRequest (processor), 1);
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return ! Access::settleTimerRunning (processor); }, 1000));

    // With the match off an adjustment starts nothing.
    processor.setMatchEnabled (false);
    raw->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    EXPECT_FALSE (processor.getMatchInfo().settling);
}

TEST (ProcessorMatch, LatencyReportedFromAnyThreadReachesTheHost)
{
    TeskProcessor processor;
    processor.prepareToPlay (rate, blockLength);

    tesk::test::FakeHostedPlugin::Options delayed;
    delayed.latency = 32;
    auto plugin = std::make_unique<tesk::test::FakeHostedPlugin> (delayed);
    auto* raw = plugin.get();
    Access::install (processor, std::move (plugin));
    EXPECT_EQ (processor.getLatencySamples(), 32);

    // The latency change is reported off the message thread and only reaches the host once the
    // message loop has run.
    std::thread ([raw] { raw->setLatencySamples (100); }).join();
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return processor.getLatencySamples() == 100; }, 2000));
}

TEST (ProcessorMatch, CeilingHitIsLoggedOncePerHandOver)
{
    // With the match off and no fade, gain stays at unity, so 0.5 × 10 = 5 reaches the ceiling and
    // comes out as ±2.0.
    tesk::test::ScopedEnv matchOff ("TESK_MATCH", juce::String ("0"));
    tesk::test::ScopedEnv noFade ("TESK_MATCH_FADE_MS", juce::String ("0"));
    tesk::test::LogCapture log;
    TeskProcessor processor;
    processor.prepareToPlay (rate, blockLength);

    tesk::test::FakeHostedPlugin::Options loud;
    loud.gain = 10.0f;
    Access::install (processor, std::make_unique<tesk::test::FakeHostedPlugin> (loud));
    Access::consumeMatchRequest (processor);

    juce::MidiBuffer midi;
    for (int b = 0; b < 3; ++b)
    {
        auto block = steady (0.5f);
        processor.processBlock (block, midi);
        EXPECT_EQ (block.getSample (0, 0), 2.0f);
        EXPECT_EQ (block.getSample (0, 1), -2.0f);
    }

    // Handling events twice must not log the ceiling message a second time: it appears exactly
    // once, as the last line.
    Access::handleEvents (processor);
    Access::handleEvents (processor);
    EXPECT_EQ (log.messages().indexOf ("match: the chain ran past the output ceiling - clamped to +6 dBFS"),
               log.messages().size() - 1) << log.text();
    EXPECT_EQ (log.text().indexOf ("output ceiling"), log.text().lastIndexOf ("output ceiling"));
}
