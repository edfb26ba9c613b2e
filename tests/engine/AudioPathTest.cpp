/*
 * Tests of the processor's audio path, driven through fake hosted plug-ins whose gain, latency,
 * channel count, MIDI output and failures each test sets. A Rig built on the shared chain rig
 * installs each fake, keeps a raw pointer to it, records its slot id in lastId and settles, so the
 * test can then run blocks and read what the fake saw. The replaced malloc, calloc and realloc add
 * to a per-thread count only while an AllocationCount lives, which lets the allocation tests wrap
 * processBlock alone. Under a sanitizer the count is off: those tests skip, and the MIDI test
 * checks only positions.
 */
#include "AudioPathTestSupport.h"
#include "FakeHostedPlugin.h"
#include "LoadTestSupport.h"
#include "ProcessorTestAccess.h"
#include "engine/HostedBuses.h"
#include "engine/HostedWarmUp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

//==============================================================================
// Allocation count: every malloc, calloc and realloc of this program passes through here, and
// the thread that arms the count sees its own allocations (operator new ends in malloc, and so
// do the framework's heap blocks).
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define TESK_COUNTS_ALLOCATIONS 0      // the sanitizer owns malloc
#else
 // With 1, the allocator overrides below are compiled in and every allocation check runs; with 0,
 // the two no-allocation tests skip and the MIDI hand-over test checks only event positions.
 #define TESK_COUNTS_ALLOCATIONS 1
#endif

namespace
{
    // Thread-local, so only allocations made by the thread that armed the count are added;
    // allocations on other threads during the same span are not counted.
    thread_local bool countingAllocations = false;
    thread_local long allocationsCounted = 0;

    // Marked unused because nothing calls it when the overrides are compiled out.
    [[maybe_unused]] void noteAllocation() noexcept
    {
        if (countingAllocations)
            ++allocationsCounted;
    }
}

#if TESK_COUNTS_ALLOCATIONS
// The glibc entry points behind the public allocator; the overrides forward to them so that
// counting never re-enters the replaced functions. free is not replaced, because releases are not
// counted.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

extern "C" void* malloc (size_t size)                   { noteAllocation(); return __libc_malloc (size); }
extern "C" void* calloc (size_t count, size_t size)     { noteAllocation(); return __libc_calloc (count, size); }
extern "C" void* realloc (void* p, size_t size)         { noteAllocation(); return __libc_realloc (p, size); }
#endif

namespace
{
    /** Counts the allocations the current thread makes while it lives. */
    struct AllocationCount
    {
        // Resets the shared count to zero and arms it. The count is one per thread, so nested
        // instances share it, and the inner destructor disarms the outer one too.
        AllocationCount()                  { allocationsCounted = 0; countingAllocations = true; }
        ~AllocationCount()                 { countingAllocations = false; }
        // Read it before the instance goes out of scope: the next AllocationCount on this thread
        // sets the total back to zero.
        long count() const                 { return allocationsCounted; }
    };

    using tesk::test::FakeHostedPlugin;
    using Access = TeskProcessorTestAccess;

    using tesk::test::identical;
    using tesk::test::largestDifference;
    using tesk::test::ReferenceBands;

    // The default seed gives the same buffer on each call; tests pass other seeds when consecutive
    // blocks must differ.
    juce::AudioBuffer<float> noise (int channels, int samples, float amplitude = 0.5f, unsigned seed = 3)
    {
        return tesk::test::noiseBuffer (channels, samples, amplitude, seed);
    }

    juce::AudioBuffer<float> constant (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> b (channels, samples);

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, samples);

        return b;
    }

    /** A chain of fakes under the test's exact control. */
    struct Rig : tesk::test::ChainRig
    {
        // With prepare false the test calls prepareToPlay itself, after changing the layout or
        // inside a case, as the bypass case and the mono-layout test do.
        explicit Rig (double rate = 48000.0, int blockSize = 512, bool prepare = true)
            : ChainRig (rate, blockSize, prepare) {}

        // The raw pointer is taken before ownership moves into the processor, so the test can
        // still read the fake's counters afterwards. arriving installs it as a newcomer, as in the
        // fade-in test.
        FakeHostedPlugin* add (FakeHostedPlugin::Options options, bool arriving = false)
        {
            auto plugin = std::make_unique<FakeHostedPlugin> (options);
            auto* raw = plugin.get();
            lastId = Access::install (p(), std::move (plugin), arriving);
            settle();
            return raw;
        }
    };
}

//==============================================================================
TEST (AudioPath, PassesBlocksUntouchedWhenTheChainCannotRun)
{
    const auto input = noise (2, 512);

    // The shared list of ways the chain cannot run, plus a host-bypass case that prepares the
    // unprepared rig before calling processBlockBypassed.
    auto cases = tesk::test::waysTheChainCannotRun();
    cases.push_back (
        { "host bypass", [] (tesk::test::ChainRig& rig, juce::AudioBuffer<float>& b)
          {
              rig.p().prepareToPlay (48000.0, 512);
              rig.settle();
              juce::MidiBuffer midi;
              rig.p().processBlockBypassed (b, midi);
          } });

    for (auto& c : cases)
    {
        Rig rig (48000.0, 512, false);
        FakeHostedPlugin::Options loud;
        // A gain of 4 makes any processing visible in the output; the zero call count shows the
        // plug-in was never run at all.
        loud.gain = 4.0f;
        auto* plugin = rig.add (loud);

        auto block = input;
        c.run (rig, block);

        EXPECT_TRUE (identical (block, input)) << c.name;
        EXPECT_EQ (plugin->calls, 0) << c.name;
    }
}

TEST (AudioPath, EmptyChainAppliesOnlyTheMatchStage)
{
    Rig rig;
    rig.settle();
    const auto input = noise (2, 2048);
    // With no slots, a 2048-sample input run in 512-sample blocks must come back equal sample for
    // sample.
    EXPECT_TRUE (identical (rig.run (input, { 512 }), input));
}

TEST (AudioPath, BandRestrictedSlotDelaysTheOtherBandsByItsLatency)
{
    constexpr int length = 8192;

    // Slope 6 maps to reference order 0 and slope 24 to order 2. Latency 1000 is longer than one
    // 512-sample block, so the delay of the other bands spans blocks.
    for (int slopeDb : { 6, 24 })
    {
        for (int latency : { 0, 1, 64, 1000 })
        {
            Rig rig;
            FakeHostedPlugin::Options options;
            options.gain = 0.5f;
            options.latency = latency;
            rig.add (options);
            rig.p().setSlotBands (rig.lastId, 200.0f, 2000.0f, 2, slopeDb);
            rig.settle();

            // restDelay is the delay given to the bands outside the slot's range, and it must
            // equal the plug-in's reported latency so that every band lines up again.
            EXPECT_EQ (Access::slot (rig.p(), rig.lastId).restDelay, latency);

            const auto impulse = tesk::test::stereoImpulse (length, -1.0f);
            const auto response = rig.run (impulse, { 512 });

            const ReferenceBands reference (impulse, 200.0f, 2000.0f, slopeDb == 6 ? 0 : 2);
            // The reference split of the same impulse, summed with the plug-in's gain of 0.5 and
            // the latency, must match the chain's output to within 1e-6.
            const auto expected = reference.delayedSum (latency, 0.5f);

            EXPECT_LT (largestDifference (response, expected), 1.0e-6f) << slopeDb << " dB, latency " << latency;
        }
    }
}

TEST (AudioPath, MonoPluginFeedsBothChannelsWithItsTrim)
{
    Rig rig;
    FakeHostedPlugin::Options mono;
    mono.channels = 1;
    auto* plugin = rig.add (mono);

    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 1);
    // Trim is set straight on the slot, so the expected output is exactly 0.5 times input channel
    // 0 on both channels: the mono plug-in's single output feeds left and right alike.
    Access::slot (rig.p(), rig.lastId).trim = 0.5f;

    const auto input = noise (2, 1024);
    const auto output = rig.run (input, { 512 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (output.getSample (ch, i), 0.5f * input.getSample (0, i)) << "channel " << ch << ", sample " << i;
}

TEST (AudioPath, ArrivingPluginIsSilentThenFadesInLinearly)
{
    tesk::test::LogCapture log;
    // 480-sample blocks at 48 kHz make 100 blocks per second: 150 blocks fill the 1.5 s window and
    // 20 blocks make the 200 ms fade.
    Rig rig (48000.0, 480);
    FakeHostedPlugin::Options inverting;     // twice as loud and upside down: trimmed to -1
    inverting.gain = -2.0f;
    rig.add (inverting, true);

    const auto input = constant (2, 480, 0.25f);
    auto block = input;
    juce::MidiBuffer midi;

    // One window of 1.5 s of input: 150 blocks, none of which is heard.
    for (int b = 0; b < 150; ++b)
    {
        block = input;
        rig.p().processBlock (block, midi);
        ASSERT_TRUE (identical (block, input)) << "block " << b;
    }

    EXPECT_FALSE (Access::slot (rig.p(), rig.lastId).arriving);
    // Trim 0.5 is -6 dB, the inverse of the 6 dB the gain of -2 adds: fully wet, 0.25 becomes 0.25
    // x -2 x 0.5 = -0.25.
    EXPECT_FLOAT_EQ (Access::slot (rig.p(), rig.lastId).trim, 0.5f);

    // 200 ms at 48 kHz: 20 blocks, the wet amount rising by 0.05 per block and linearly within.
    for (int b = 0; b < 20; ++b)
    {
        block = input;
        rig.p().processBlock (block, midi);

        for (int i : { 0, 1, 239, 479 })
        {
            // For block 10, sample 240: wet = 0.5 + 0.025 = 0.525, so dry x (1 - wet) + wet x -dry
            // gives 0.25 x (1 - 1.05) = -0.0125.
            const auto wet = 0.05f * (float) b + 0.05f * (float) i / 480.0f;
            ASSERT_NEAR (block.getSample (1, i), 0.25f * (1.0f - 2.0f * wet), 1.0e-5f) << "block " << b << ", sample " << i;
        }
    }

    block = input;
    rig.p().processBlock (block, midi);
    // After the 20 fade blocks the slot is fully wet: 0.25 x -2 x 0.5 = -0.25.
    EXPECT_FLOAT_EQ (block.getSample (0, 100), -0.25f);

    Access::handleEvents (rig.p());
    EXPECT_TRUE (log.messages().contains ("arrival: \"Fake\" (slot 1) measured 6.0 dB against its input - coming in with -6.0 dB of trim"))
        << log.text();
    EXPECT_EQ (Access::pendingRequest (rig.p()), 1);     // the chain measures again
}

TEST (AudioPath, NonFiniteBlockIsReplacedByTheDryBlock)
{
    tesk::test::LogCapture log;
    Rig rig;
    FakeHostedPlugin::Options options;
    options.gain = 0.5f;
    // The plug-in's third call (index 2) returns a non-finite sample; that block must equal its
    // input, and every other block equals the input scaled by 0.5.
    options.nanOnCall = 2;
    rig.add (options);

    juce::MidiBuffer midi;

    for (int call = 0; call < 4; ++call)
    {
        const auto input = noise (2, 512, 0.5f, (unsigned) call + 10);
        auto block = input;
        rig.p().processBlock (block, midi);

        if (call == 2)
        {
            EXPECT_TRUE (identical (block, input));
        }
        else
        {
            auto expected = input;
            expected.applyGain (0.5f);
            EXPECT_TRUE (identical (block, expected)) << "call " << call;
        }
    }

    Access::handleEvents (rig.p());
    EXPECT_TRUE (log.messages().contains ("match: \"Fake\" (slot 1) returned a non-finite sample - block dropped, chain carried on around it"))
        << log.text();

    Access::handleEvents (rig.p());      // one line per hand-over, not per later update
    // The first and last occurrence share an index only when the message appears at most once; the
    // contains check above shows it appears.
    EXPECT_EQ (log.text().indexOf ("non-finite"), log.text().lastIndexOf ("non-finite"));
}

TEST (AudioPath, APluginFailingAtEveryBlockCannotFloodTheLog)
{
    tesk::test::LogCapture log;
    Rig rig;
    FakeHostedPlugin::Options options;
    options.nanOnEveryCall = true;
    rig.add (options);

    juce::MidiBuffer midi;

    // Each block dropped and handed over on its own, as the event pump does every 25 ms.
    for (int call = 0; call < 200; ++call)
    {
        auto block = noise (2, 512, 0.5f, (unsigned) call);
        rig.p().processBlock (block, midi);
        Access::handleEvents (rig.p());
    }

    // This check also passes when no line appears at all, so the next line checks that the message
    // is there.
    EXPECT_EQ (log.text().indexOf ("non-finite"), log.text().lastIndexOf ("non-finite")) << log.text();
    EXPECT_TRUE (log.messages().contains ("match: \"Fake\" (slot 1) returned a non-finite sample - block dropped, chain carried on around it"));
}

TEST (AudioPath, SoloedBandIsTheUnprocessedBandOfTheSlotInput)
{
    Rig rig;
    FakeHostedPlugin::Options loud;
    loud.gain = 3.0f;
    rig.add (loud);
    rig.p().setMatchEnabled (true);
    rig.p().setSoloBand (rig.lastId, 2);
    rig.settle();

    // Loud enough that the mid band passes the ceiling: a soloed band is not clamped.
    const auto input = noise (2, 4096, 6.0f);
    const auto output = rig.run (input, { 512 });

    const ReferenceBands reference (input, 200.0f, 2000.0f, BandSplitter::slope24dB);
    const auto& mid = reference.mid;

    EXPECT_GT (mid.getMagnitude (0, 4096), 2.0f);
    EXPECT_LT (largestDifference (output, mid), 1.0e-6f);
    // While a band is soloed, matching stays switched on but reports its state as off.
    EXPECT_EQ (rig.p().getMatchInfo().matchState, (int) tesk::MatchState::off);
    EXPECT_TRUE (rig.p().getMatchInfo().on);
}

TEST (AudioPath, HostBlocksOfAnySizeReachPluginsWhole)
{
    Rig rig (48000.0, 512);
    auto* plugin = rig.add ({});

    // These sizes add up to 8469 samples; the blocks larger than 512 must reach the plug-in cut
    // into pieces no larger than its prepared size, and the sizes it saw must add up to the same
    // total.
    const std::vector<int> sizes { 256, 512, 1024, 1024, 300, 511, 513, 1, 777, 1500, 3, 2048 };
    int total = 0;
    for (auto s : sizes)
        total += s;

    const auto input = noise (2, total);
    const auto output = rig.run (input, sizes);

    EXPECT_TRUE (identical (output, input));
    EXPECT_EQ (plugin->preparedBlockSize, 512);
    EXPECT_LE (plugin->maxSeenSamples, 512);

    int seen = 0;
    for (int c = 0; c < plugin->calls; ++c)
        seen += plugin->seenSizes[(size_t) c];

    EXPECT_EQ (seen, total);

    // What the plug-in was given is the host's stream itself: no padding, nothing missing.
    ASSERT_EQ ((int) plugin->seenInput.size(), total);
    for (int i = 0; i < total; ++i)
        ASSERT_EQ (plugin->seenInput[(size_t) i], input.getSample (0, i)) << "sample " << i;
}

TEST (AudioPath, MidiOfALongBlockIsSplitWithItsAudio)
{
    Rig rig (48000.0, 512);
    auto* plugin = rig.add ({});

    auto block = noise (2, 1024);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 700);
    rig.p().processBlock (block, midi);

    ASSERT_EQ (plugin->calls, 2);
    ASSERT_EQ (plugin->midiSeenCount, 2u);
    EXPECT_EQ (plugin->midiSeen[0], 10);
    // The 1024-sample block runs as two 512-sample calls, so the note-off at 700 reaches the
    // second call at 700 - 512 = 188.
    EXPECT_EQ (plugin->midiSeen[1], 700 - 512);

    std::vector<int> positions;
    for (const auto meta : midi)
        positions.push_back (meta.samplePosition);

    // The host's own buffer keeps its events at their first positions once the split calls return.
    EXPECT_EQ (positions, (std::vector<int> { 10, 700 }));
}

TEST (AudioPath, MidiMadeByPluginsInALongBlockReachesTheHostWhole)
{
    Rig rig (48000.0, 512);
    FakeHostedPlugin::Options arpeggiator;
    arpeggiator.notePerCall = true;
    rig.add (arpeggiator);

    // With notePerCall, each 512-sample call adds one note, so a 4096-sample block yields eight
    // events, one at the start of each piece.
    const std::vector<int> everyPiece { 0, 512, 1024, 1536, 2048, 2560, 3072, 3584 };

    // Host buffers with no room of their own: one handed again, new ones, and one after the
    // event pump has reserved the room the first hand-over gave away.
    juce::MidiBuffer handedAgain, second, third;
    struct Step { const char* row; juce::MidiBuffer* midi; bool pumpFirst; };
    const Step steps[] = {
        { "empty host buffer",               &handedAgain, false },
        { "the same buffer again",           &handedAgain, false },
        { "another empty buffer",            &second,      false },
        { "one more, after the event pump",  &third,       true  },
    };

    for (const auto& step : steps)
    {
        if (step.pumpFirst)
            Access::handleEvents (rig.p());

        auto block = noise (2, 4096);
        // Cleared each step, so the positions read back are only those of this block.
        step.midi->clear();
        long allocations = 0;

        {
            AllocationCount count;
            rig.p().processBlock (block, *step.midi);
            allocations = count.count();
        }

        std::vector<int> positions;
        for (const auto meta : *step.midi)
            positions.push_back (meta.samplePosition);

        EXPECT_EQ (positions, everyPiece) << step.row;

        if (TESK_COUNTS_ALLOCATIONS)
        {
            EXPECT_EQ (allocations, 0) << step.row;
        }
    }
}

TEST (AudioPath, PluginWantingMoreChannelsThanTheChainHasIsPassedOver)
{
    Rig rig (48000.0, 512, false);
    // The chain is set to one channel before it is prepared, so a stereo plug-in needs more
    // channels than the chain buffer holds.
    ASSERT_TRUE (rig.setMonoLayout());
    rig.p().prepareToPlay (48000.0, 512);
    rig.settle();

    // A stereo plug-in swapped in before the chain buffer was re-sized for it.
    auto plugin = std::make_unique<FakeHostedPlugin> (FakeHostedPlugin::Options {});
    auto* raw = plugin.get();
    raw->prepareToPlay (48000.0, 512);
    // The plug-in is prepared and warmed by hand and moved into the slot under the slots lock,
    // bypassing install, so the chain buffer is not resized for it.
    tesk::warmUpForAudioThread (*raw, 512);
    const auto id = rig.p().addSlot();
    {
        const juce::ScopedLock sl (Access::slotsLock (rig.p()));
        Access::slot (rig.p(), id).plugin = std::move (plugin);
    }

    const auto input = noise (1, 512);
    EXPECT_TRUE (identical (rig.run (input, { 512 }), input));
    EXPECT_EQ (raw->calls, 0);

    // Once the structure change is noted and settled, the same plug-in runs and is given two
    // channels.
    rig.p().noteStructureChanged (true);
    rig.settle();
    rig.run (input, { 512 });
    EXPECT_EQ (raw->calls, 1);
    EXPECT_EQ (raw->minSeenChannels, 2);
}

TEST (AudioPath, NothingIsAllocatedOnTheAudioThread)
{
    if (! TESK_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "allocations are not counted under a sanitizer";

    {
        // A new int and a HeapBlock each go through malloc, so a count of at least 2 shows the
        // overrides are active and a zero below means something.
        AllocationCount selfCheck;
        auto* p = new int (1);
        delete p;
        juce::HeapBlock<float> block (16);
        ASSERT_GE (selfCheck.count(), 2);
    }

    // Each run of 40 blocks totals 33535 samples, about 0.7 s at 48 kHz, several times the 100 ms
    // set here.
    tesk::test::ScopedEnv window ("TESK_MATCH_WINDOW_MS", juce::String ("100"));
    Rig rig (48000.0, 512);
    rig.p().setMatchEnabled (true);

    FakeHostedPlugin::Options banded;
    banded.latency = 64;
    banded.gain = 8.0f;              // past the ceiling
    rig.add (banded);
    const auto bandedId = rig.lastId;
    rig.p().setSlotBands (bandedId, 300.0f, 3000.0f, 5, 12);

    FakeHostedPlugin::Options mono;
    mono.channels = 1;
    // Calls 0 to 4 of the mono plug-in return normally and call 5 is non-finite, so the drop path
    // also runs while allocations are counted.
    mono.nanOnCall = 5;
    rig.add (mono);

    rig.add ({}, true);              // arriving

    const auto input = noise (2, 4096);
    const std::vector<int> sizes { 512, 1024, 1, 333, 2048, 512, 777, 1500 };
    long counted = 0;

    const auto runSizes = [&]
    {
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        size_t next = 0;

        for (int b = 0; b < 40; ++b)
        {
            const auto n = sizes[next++ % sizes.size()];
            // The buffer and the MIDI events are made before the count is armed, so only
            // processBlock's own allocations are counted.
            juce::AudioBuffer<float> block (2, n);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, 0, std::min (n, 4096));

            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), n - 1);

            AllocationCount count;
            rig.p().processBlock (block, midi);
            counted += count.count();
        }
    };

    // Three passes: the full chain, then with the banded slot's band 1 soloed, then with solo
    // cleared and that slot bypassed.
    runSizes();
    rig.p().setSoloBand (bandedId, 1);
    runSizes();
    rig.p().setSoloBand (0, 0);
    rig.p().setSlotBypassed (bandedId, true);
    runSizes();

    {
        // The main thread holds the slots lock while another thread processes a block and then
        // joins it, so processBlock must return without waiting on that lock; waiting there would
        // hang at the join. The thread's count is added before the join returns.
        const juce::ScopedLock sl (Access::slotsLock (rig.p()));
        std::thread audio ([&]
        {
            auto block = input;
            juce::MidiBuffer midi;
            AllocationCount count;
            rig.p().processBlock (block, midi);
            counted += count.count();
        });
        audio.join();
    }

    EXPECT_EQ (counted, 0);
}

TEST (AudioPath, NothingIsAllocatedOnTheAudioThreadByANewlyInstalledRealPlugin)
{
    if (! TESK_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "allocations are not counted under a sanitizer";

    // An empty scan folder is set before the processor is made; each plug-in is created directly
    // from its description.
    tesk::test::useOnlyScanFolder (tesk::test::makeTempFolder ("empty"));
    TeskProcessor p;
    p.prepareToPlay (48000.0, 512);

    const auto input = noise (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    // Each arrives in the slot another one held: the swap, then its first blocks.
    for (const auto* name : { "Zoo Gain", "Zoo Delay", "Zoo Gain" })
    {
        SCOPED_TRACE (name);
        const auto types = tesk::test::zooTypes (name);
        ASSERT_FALSE (types.isEmpty());

        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;

        // The first pass adds a slot; later passes reuse slot 0's id, so each new instance
        // replaces the one installed before it.
        const auto id = p.getTeskView().slots.empty() ? p.addSlot() : p.getTeskView().slots[0].id;
        p.installIntoSlot (id, std::move (instance), *types[0], {}, false, Access::generation (p, id));
        ASSERT_EQ (p.getTeskView().slots[0].phase, (int) TeskProcessor::SlotPhase::ready);

        long counted = 0;

        for (int b = 0; b < 8; ++b)
        {
            auto block = input;
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);

            AllocationCount count;
            p.processBlock (block, midi);
            counted += count.count();
        }

        EXPECT_EQ (counted, 0);
    }
}

TEST (AudioPath, EditsWhileAudioRunsKeepTheOutputFinite)
{
    Rig rig (48000.0, 512);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, nonFinite { 0 };

    std::thread audio ([&]
    {
        // Fixed seeds keep each thread's sequence of sizes and edits the same from run to run,
        // though how they interleave depends on scheduling.
        std::mt19937 rng (5);
        const auto input = noise (2, 2048);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            const auto n = 1 + (int) (rng() % 1500);
            juce::AudioBuffer<float> block (2, n);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, 0, std::min (n, 2048));

            rig.p().processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                if (! std::isfinite (block.getMagnitude (ch, 0, n)))
                    ++nonFinite;

            ++blocks;
        }
    });

    std::mt19937 rng (9);

    for (int step = 0; step < 300; ++step)
    {
        const auto ids = rig.p().getTeskView().slots;
        // pick is 0 when the chain has no slots, so edits then name no slot.
        const auto pick = ids.empty() ? 0 : ids[rng() % ids.size()].id;

        switch (rng() % 7)
        {
            case 0:
            {
                FakeHostedPlugin::Options o;
                o.latency = (int) (rng() % 300);
                o.channels = 1 + (int) (rng() % 2);
                Access::install (rig.p(), std::make_unique<FakeHostedPlugin> (o), rng() % 2 == 0);
                break;
            }
            case 1: rig.p().removeSlot (pick); break;
            case 2: rig.p().moveSlot (pick, (int) (rng() % 3) - 1); break;
            case 3: rig.p().setSlotBypassed (pick, rng() % 2 == 0); break;
            case 4: rig.p().setSlotBands (pick, (float) (rng() % 5000), (float) (rng() % 20000), (int) (rng() % 8), (int) (rng() % 30)); break;
            case 5: rig.p().setSoloBand (pick, (int) (rng() % 4)); break;
            // Cases 6 and above re-prepare at 44.1 or 96 kHz with a block size from 64 to 1087,
            // while the audio thread keeps sending blocks of up to 1500 samples.
            default: rig.p().prepareToPlay (rng() % 2 == 0 ? 44100.0 : 96000.0, 64 + (int) (rng() % 1024)); break;
        }

        std::this_thread::yield();
    }

    stop = true;
    audio.join();

    // A positive count shows the audio thread ran at least once during the edits.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (nonFinite.load(), 0);
}

TEST (AudioPath, HostedBusesFollowTheChainOrFallBack)
{
    struct Case { int pluginChannels; juce::AudioChannelSet requested; int expectedIns, expectedOuts; };
    const Case cases[] = {
        { 2, juce::AudioChannelSet::stereo(),     2, 2 },
        { 2, juce::AudioChannelSet::mono(),       1, 1 },
        { 2, juce::AudioChannelSet::disabled(),   2, 2 },     // anything but mono counts as stereo
        { 2, juce::AudioChannelSet::create5point1(), 2, 2 },
        { 1, juce::AudioChannelSet::stereo(),     1, 1 },     // a mono-only plug-in falls back
    };

    for (auto& c : cases)
    {
        FakeHostedPlugin::Options options;
        options.channels = c.pluginChannels;
        FakeHostedPlugin plugin (options);

        // Configuration must succeed in every case; the channel counts then show whether the
        // requested layout or the fallback was taken.
        EXPECT_TRUE (tesk::configureHostedAudioBuses (plugin, c.requested)) << c.requested.getDescription();
        EXPECT_EQ (plugin.getTotalNumInputChannels(), c.expectedIns) << c.requested.getDescription();
        EXPECT_EQ (plugin.getTotalNumOutputChannels(), c.expectedOuts) << c.requested.getDescription();
    }
}
