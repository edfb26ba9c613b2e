/*
 * Exercises the TeskProcessor calls that edit the slot chain: adding and removing slots, moving
 * them, bypassing them, setting bands, crossovers, solo and phase, and restoring state.
 * TeskProcessorTestAccess reads the processor's private state, such as the structure version, the
 * pending request and the slot lock. FakeHostedPlugin stands in as a hosted plug-in and records
 * when it is released and destroyed. The helpers count change messages after running the message
 * loop and filter the log down to chain lines. The last test checks that every way a plug-in
 * leaves the chain releases it on the message thread, without the slot lock held, before it is
 * deleted.
 */
#include "FakeHostedPlugin.h"
#include "ProcessorTestAccess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace
{
    using Access = TeskProcessorTestAccess;
    using tesk::test::FakeHostedPlugin;

    // Counts change broadcasts from one processor. It registers in its constructor and unregisters
    // in its destructor, so it must not outlive the processor. The count is cumulative over its
    // whole life.
    struct ChangeCounter final : juce::ChangeListener
    {
        explicit ChangeCounter (TeskProcessor& p) : processor (p)   { processor.addChangeListener (this); }
        ~ChangeCounter() override                                  { processor.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

        /** Change messages are delivered through the message loop. */
        int settled()                                              { tesk::test::runMessageLoopFor (30); return count; }

        TeskProcessor& processor;
        int count = 0;
    };

    // Slot ids in chain order, as the view reports them.
    std::vector<int> slotIds (const TeskProcessor& p)
    {
        std::vector<int> ids;
        for (auto& s : p.getTeskView().slots)
            ids.push_back (s.id);
        return ids;
    }

    // Keeps only the chain's own log lines, those starting with "tesk:" and "ERROR". Comparisons
    // then ignore lines that other parts of the program log.
    juce::StringArray teskLines (const tesk::test::LogCapture& log)
    {
        juce::StringArray lines;
        for (auto& line : log.messages())
            if (line.startsWith ("tesk:") || line.startsWith ("ERROR"))
                lines.add (line);
        return lines;
    }

    // Fake plug-in options that differ from the defaults only in the name.
    FakeHostedPlugin::Options named (const char* name)
    {
        FakeHostedPlugin::Options o;
        o.name = name;
        return o;
    }
}

// Ids start at 1 and a full chain holds 8 slots, which matches the default maxSlots. A refused add
// returns 0 and sets a notice. After slot 8 is removed the next id is 9, not 8, and a successful
// add clears the notice.
TEST (SlotEdits, AFullChainRefusesAndIdsAreNeverReused)
{
    tesk::test::LogCapture log;
    TeskProcessor p;

    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ (p.addSlot(), i);

    EXPECT_EQ (p.addSlot(), 0);
    EXPECT_EQ (p.getTeskView().notice, "The tesk is full - 8 slots is the limit.");
    EXPECT_TRUE (log.messages().contains ("tesk: add refused, already at 8 slots"));
    EXPECT_EQ (p.getSlotCount(), 8);

    p.removeSlot (8);
    EXPECT_EQ (p.addSlot(), 9);
    EXPECT_EQ (p.getTeskView().notice, "");
}

TEST (SlotEdits, RemovalRetiresThePluginAndClearsWhatPointedAtTheSlot)
{
    tesk::test::LogCapture log;
    TeskProcessor p;
    // The processor is prepared, so removing a slot must release the plug-in before it is
    // destroyed.
    p.prepareToPlay (48000.0, 512);

    auto plugin = std::make_unique<FakeHostedPlugin> (named ("Grit"));
    auto* raw = plugin.get();
    bool destroyed = false;
    int releases = -1;
    raw->destroyed = &destroyed;
    raw->releasesAtDestruction = &releases;
    const auto id = Access::install (p, std::move (plugin));
    const auto other = p.addSlot();

    // Points the expanded slot and the solo at the slot that is about to be removed, so the test
    // can check that both are cleared.
    p.setExpandedSlot (id);
    p.setSoloBand (id, 2);
    const auto version = Access::structureVersion (p);
    p.removeSlot (id);

    EXPECT_TRUE (destroyed);
    EXPECT_EQ (releases, 1);            // released first, the processor being prepared
    EXPECT_EQ (slotIds (p), (std::vector<int> { other }));
    EXPECT_EQ (Access::expandedSlotId (p), 0);
    EXPECT_EQ (Access::soloSlotId (p), 0);
    EXPECT_EQ (Access::soloBand (p), 0);
    EXPECT_EQ (Access::structureVersion (p), version + 1);
    // The removal raises the structure version by one and leaves 7 as the pending request, the
    // same value a bypass leaves.
    EXPECT_EQ (Access::pendingRequest (p), 7);

    const juce::StringArray expected { "tesk: retiring slot 1's plug-in", "tesk: removed slot 1 (\"Grit\")" };
    EXPECT_EQ (teskLines (log), expected);

    // A slot without a plug-in, then an id no slot has.
    p.removeSlot (other);
    p.removeSlot (77);
    // Removing an empty slot logs no plug-in name. Removing an unknown id logs nothing and leaves
    // the version alone, so in total the version rose by two.
    EXPECT_EQ (teskLines (log)[2], "tesk: removed slot 2");
    EXPECT_EQ (teskLines (log).size(), 3);
    EXPECT_EQ (Access::structureVersion (p), version + 2);
}

TEST (SlotEdits, MovesBypassesAndExpansions)
{
    tesk::test::LogCapture log;
    TeskProcessor p;
    const auto a = p.addSlot(), b = p.addSlot(), c = p.addSlot();
    const auto version = Access::structureVersion (p);

    // A slot moves one place in the direction of the sign; a zero direction, either end of the
    // chain or an unknown id leaves the order as it is.
    struct Step { int id; int direction; std::vector<int> order; };
    const Step steps[] = {
        { a, -1, { a, b, c } },     // first stays first
        { c, 1,  { a, b, c } },     // last stays last
        { b, 0,  { a, b, c } },
        { a, 5,  { b, a, c } },     // only the sign counts
        { c, -3, { b, c, a } },
        { 42, 1, { b, c, a } },
    };

    for (auto& s : steps)
    {
        p.moveSlot (s.id, s.direction);
        EXPECT_EQ (slotIds (p), s.order) << "slot " << s.id << " by " << s.direction;
    }

    p.setSlotBypassed (b, true);
    p.setSlotBypassed (b, true);
    p.setSlotBypassed (b, false);
    // Setting the same bypass twice logs once, and an unknown id is ignored. The version has risen
    // by four: two real moves and two bypass changes.
    p.setSlotBypassed (99, true);

    const juce::StringArray expected { "tesk: moved slot 1 later", "tesk: moved slot 3 earlier",
                                       "tesk: slot 2 bypassed", "tesk: slot 2 enabled" };
    EXPECT_EQ (teskLines (log), expected);
    EXPECT_EQ (Access::structureVersion (p), version + 4);

    ChangeCounter changes (p);
    // Expanding the same slot again sends no second change message. Expansion is not structural,
    // so the version is unchanged even for an id no slot has.
    p.setExpandedSlot (b);
    EXPECT_EQ (changes.settled(), 1);
    p.setExpandedSlot (b);
    EXPECT_EQ (changes.settled(), 1);
    p.setExpandedSlot (1234);                 // not checked against the chain
    EXPECT_EQ (Access::expandedSlotId (p), 1234);
    EXPECT_EQ (Access::structureVersion (p), version + 4);
}

TEST (SlotEdits, BandSettingsAreNormalisedAndDescribed)
{
    // Only the low three mask bits count: 1 is low, 2 is mid and 4 is high. If none of them is set
    // the slot takes every band, so 0, 8 and 15 all give 7. The slope is stored as an index 0/1/2
    // meaning 6/12/24 dB; for example -5 gives 6 dB, 7 gives 12 dB and 18 gives 24 dB. The log
    // line shows the dB value as passed.
    struct Case { int mask; int slopeDb; int bands; int slope; const char* line; };
    const Case cases[] = {
        { 0,  24, 7, 2, nullptr },                                           // nothing changes from the defaults
        { 8,  24, 7, 2, nullptr },
        { 15, 24, 7, 2, nullptr },
        { 5,  24, 5, 2, "tesk: slot 1 is on low high (200 / 2000 Hz, 24 dB)" },
        { 2,  -5, 2, 0, "tesk: slot 1 is on mid (200 / 2000 Hz, -5 dB)" },
        { 3,  18, 3, 2, "tesk: slot 1 is on low mid (200 / 2000 Hz, 18 dB)" },
        { 4,  12, 4, 1, "tesk: slot 1 is on high (200 / 2000 Hz, 12 dB)" },
        { 7,  7,  7, 1, "tesk: slot 1 is on every band" },
    };

    for (auto& c : cases)
    {
        tesk::test::LogCapture log;
        TeskProcessor p;
        p.prepareToPlay (48000.0, 512);
        const auto id = p.addSlot();
        const auto version = Access::structureVersion (p);

        // A new slot starts on every band at 24 dB, so only a change from that bumps the version
        // and logs a line.
        p.setSlotBands (id, 200.0f, 2000.0f, c.mask, c.slopeDb);

        const auto view = p.getTeskView().slots.front();
        EXPECT_EQ (view.bands, c.bands) << c.mask << "/" << c.slopeDb;
        EXPECT_EQ (view.slopeDb, c.slope == 0 ? 6 : c.slope == 1 ? 12 : 24) << c.mask << "/" << c.slopeDb;
        EXPECT_EQ (Access::structureVersion (p), version + (c.line != nullptr ? 1 : 0)) << c.mask << "/" << c.slopeDb;

        if (c.line != nullptr)
            EXPECT_EQ (teskLines (log), juce::StringArray (c.line));
        else
            EXPECT_TRUE (teskLines (log).isEmpty());

        // The same values again change nothing.
        p.setSlotBands (id, 200.0f, 2000.0f, c.mask, c.slopeDb);
        EXPECT_EQ (Access::structureVersion (p), version + (c.line != nullptr ? 1 : 0));
    }
}

TEST (SlotEdits, DescribedCrossoversAreTheClampedOnes)
{
    tesk::test::LogCapture log;
    TeskProcessor p;
    p.prepareToPlay (44100.0, 512);
    const auto id = p.addSlot();

    // At 44100 Hz the crossovers are clamped before they are described: 5 Hz is logged as 20 Hz
    // and 30000.7 Hz as 21609 Hz.
    p.setSlotBands (id, 5.0f, 30000.7f, 2, 24);
    EXPECT_EQ (teskLines (log), juce::StringArray ("tesk: slot 1 is on mid (20 / 21609 Hz, 24 dB)"));

    // Stored as passed: the page shows what it sent.
    EXPECT_EQ (p.getTeskView().slots.front().xlo, 5.0f);
}

// Moving a crossover with the same bands and slope keeps the structure version, logs nothing and
// starts a match settle period. A NaN or infinite crossover is ignored while the band change in
// the same call still applies.
TEST (SlotEdits, CrossoverMovesAreAdjustmentsNotStructuralChanges)
{
    tesk::test::LogCapture log;
    TeskProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto id = p.addSlot();
    const auto version = Access::structureVersion (p);

    // Within the tolerance: nothing at all.
    p.setSlotBands (id, 200.0f * (1.0f + 1.0e-8f), 2000.0f, 7, 24);
    EXPECT_FALSE (p.getMatchInfo().settling);

    // A move of a slot that processes every band still counts as an adjustment.
    p.setSlotBands (id, 300.0f, 2500.0f, 7, 24);
    EXPECT_EQ (Access::structureVersion (p), version);
    EXPECT_TRUE (p.getMatchInfo().settling);
    EXPECT_EQ (p.getTeskView().slots.front().xlo, 300.0f);
    EXPECT_TRUE (teskLines (log).isEmpty());

    // Crossovers that are no number leave the stored ones alone.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    p.setSlotBands (id, nan, std::numeric_limits<float>::infinity(), 2, 24);
    const auto view = p.getTeskView().slots.front();
    EXPECT_EQ (view.xlo, 300.0f);
    EXPECT_EQ (view.xhi, 2500.0f);
    EXPECT_EQ (view.bands, 2);

    // With the match off a move starts no settle period.
    TeskProcessor quiet;
    // A move made while the match is off starts no settle period, and turning the match back on
    // does not start one afterwards.
    quiet.setMatchEnabled (false);
    const auto quietId = quiet.addSlot();
    quiet.setSlotBands (quietId, 400.0f, 3000.0f, 7, 24);
    quiet.setMatchEnabled (true);
    EXPECT_FALSE (quiet.getMatchInfo().settling);
}

TEST (SlotEdits, SoloIsSetClearedAndNotifiedOnce)
{
    TeskProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto id = p.addSlot();
    ChangeCounter changes (p);

    struct Case { int slot, band; int expectedSlot, expectedBand; };
    // A band of 0 or 4, or a slot id of 0, clears the solo back to 0/0, while bands 1 to 3 set it.
    // Slot 55 is accepted even though no slot has that id.
    const Case cases[] = {
        { id, 2, id, 2 }, { id, 0, 0, 0 }, { id, 3, id, 3 }, { 0, 2, 0, 0 }, { id, 1, id, 1 }, { id, 4, 0, 0 },
        { 55, 2, 55, 2 },        // not checked against the chain
    };

    for (auto& c : cases)
    {
        p.setSoloBand (c.slot, c.band);
        EXPECT_EQ (Access::soloSlotId (p), c.expectedSlot) << c.slot << "/" << c.band;
        EXPECT_EQ (Access::soloBand (p), c.expectedBand) << c.slot << "/" << c.band;
    }

    p.setSoloBand (id, 2);
    const auto before = changes.settled();
    // Setting the solo already in place sends no change message.
    p.setSoloBand (id, 2);
    EXPECT_EQ (changes.settled(), before);

    // A soloed slot has its band buffers even though it processes every band.
    {
        // The slot's band buffer is read while holding the slot lock. It is sized to the
        // 512-sample block while the slot is soloed and to 0 once the solo is cleared.
        const juce::ScopedLock sl (Access::slotsLock (p));
        EXPECT_EQ (Access::slot (p, id).procBuffer.getNumSamples(), 512);
    }

    p.setSoloBand (0, 0);
    const juce::ScopedLock sl (Access::slotsLock (p));
    EXPECT_EQ (Access::slot (p, id).procBuffer.getNumSamples(), 0);
}

TEST (SlotEdits, StructuralChangeRaisesVersionsAndRecountsLatencyAndTail)
{
    TeskProcessor p;
    p.prepareToPlay (48000.0, 512);

    FakeHostedPlugin::Options first, second;
    first.latency = 64;
    first.tailSeconds = 1.5;
    second.latency = 100;
    second.tailSeconds = -2.0;     // counts as none
    const auto a = Access::install (p, std::make_unique<FakeHostedPlugin> (first));
    Access::install (p, std::make_unique<FakeHostedPlugin> (second));

    // Latency is the sum over the active slots, 64 + 100 = 164. The tail is the largest tail of
    // any active slot; the negative tail counts as 0, so it is 1.5.
    EXPECT_EQ (p.getLatencySamples(), 164);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 1.5);

    const auto version = Access::structureVersion (p);
    const auto activity = Access::activityGeneration (p);
    // Takes the pending request first, so the 7 checked after the bypass is known to come from the
    // bypass itself.
    Access::consumeMatchRequest (p);

    p.setSlotBypassed (a, true);
    // Bypassing slot a removes its 64 samples and its 1.5 s tail, leaving 100 and 0.
    EXPECT_EQ (p.getLatencySamples(), 100);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (Access::structureVersion (p), version + 1);
    EXPECT_EQ (Access::activityGeneration (p), activity + 1);
    EXPECT_EQ (Access::pendingRequest (p), 7);
    EXPECT_EQ (p.getTeskView().structureVersion, version + 1);
}

TEST (SlotEdits, PhaseErrorsAreLoggedEvenForUnknownSlots)
{
    tesk::test::LogCapture log;
    TeskProcessor p;
    const auto id = p.addSlot();
    ChangeCounter changes (p);

    p.setSlotPhase (id, TeskProcessor::SlotPhase::rolling, "rolling...");
    p.setSlotPhase (id, TeskProcessor::SlotPhase::error, "no plug-ins found");
    // An error is logged as "ERROR slot N: message" even for an id no slot has; the rolling phase
    // logs nothing. The view keeps the last phase and message that were set.
    p.setSlotPhase (404, TeskProcessor::SlotPhase::error, "gone");

    const auto view = p.getTeskView().slots.front();
    EXPECT_EQ (view.phase, (int) TeskProcessor::SlotPhase::error);
    EXPECT_EQ (view.message, "no plug-ins found");
    EXPECT_EQ (teskLines (log), juce::StringArray ("ERROR slot 1: no plug-ins found", "ERROR slot 404: gone"));
    EXPECT_GE (changes.settled(), 1);
}

TEST (SlotEdits, InitialSlotLeavesAChainWithSlotsAlone)
{
    TeskProcessor p;
    p.addSlot();
    // ensureInitialSlot adds nothing when a slot already exists. The one slot stays in the empty
    // phase that addSlot gives it.
    p.ensureInitialSlot();
    EXPECT_EQ (p.getSlotCount(), 1);
    EXPECT_EQ (p.getTeskView().slots.front().phase, (int) TeskProcessor::SlotPhase::empty);
}

// A hosted plug-in leaves every way out of the chain released, before it is deleted, on the
// message thread and outside the slot lock (a plug-in's release may take its time, and the
// audio thread lets blocks pass while the lock is held).
TEST (SlotEdits, PlugInsAreReleasedOutsideTheLockBeforeTheyAreDeleted)
{
    // releasesAtDeletion stays -1 if the plug-in is deleted without a release. lockHeld can only
    // turn true and messageThread can only turn false, so one bad release out of many still shows.
    struct Record { int releasesAtDeletion = -1; bool lockHeld = false, messageThread = true; };

    // Wraps a fake plug-in whose release checks two things: that it runs on the message thread,
    // and that the slot lock is free while it runs.
    const auto track = [] (TeskProcessor& p, Record& record, const char* name)
    {
        auto plugin = std::make_unique<FakeHostedPlugin> (named (name));
        plugin->releasesAtDestruction = &record.releasesAtDeletion;
        plugin->onRelease = [&p, &record]
        {
            record.messageThread = record.messageThread && juce::MessageManager::existsAndIsCurrentThread();

            // Another thread can take the lock only when nobody holds it.
            bool free = false;
            // The lock is probed from a separate thread because juce::CriticalSection is
            // re-entrant: tryEnter on the message thread would succeed even while that thread held
            // the lock.
            std::thread probe ([&] { if (Access::slotsLock (p).tryEnter()) { free = true; Access::slotsLock (p).exit(); } });
            probe.join();
            record.lockHeld = record.lockHeld || ! free;
        };
        return plugin;
    };

    std::map<juce::String, Record> records;
    // Must match the keys used for records, one for each way out of the chain.
    const char* const ways[] = { "removed", "replaced", "restored over", "quit with" };

    {
        tesk::test::LogCapture log;
        TeskProcessor p;
        p.prepareToPlay (48000.0, 512);

        const auto removed = Access::install (p, track (p, records["removed"], "A"));
        const auto replaced = Access::install (p, track (p, records["replaced"], "B"));
        p.removeSlot (removed);

        juce::PluginDescription description;
        description.name = "B2";
        // Replacing plug-in B in its slot must release B. The generation passed is the slot's
        // current one, read through the access class.
        p.installIntoSlot (replaced, std::make_unique<FakeHostedPlugin> (named ("B2")), description, {}, false,
                           Access::generation (p, replaced));

        // A saved empty chain, restored over this one.
        juce::MemoryBlock emptyChain;
        {
            // A fresh processor has no slots, so its saved state is an empty chain.
            TeskProcessor other;
            other.getStateInformation (emptyChain);
        }
        Access::install (p, track (p, records["restored over"], "C"));
        p.setStateInformation (emptyChain.getData(), (int) emptyChain.getSize());
        // Handles the processor's pending events so the restore finishes; after that no slot is
        // left.
        Access::handleEvents (p);
        EXPECT_EQ (p.getSlotCount(), 0);

        // Installed last and left in place, so it leaves the chain when the processor is destroyed
        // at the end of this scope.
        Access::install (p, track (p, records["quit with"], "D"));
    }

    // Runs after the processor is gone, so every record is final. Each way must show at least one
    // release before deletion, no lock held and the message thread.
    for (auto* way : ways)
    {
        const auto& r = records[way];
        EXPECT_GE (r.releasesAtDeletion, 1) << way << ": deleted without a release";
        EXPECT_FALSE (r.lockHeld) << way << ": released under the slot lock";
        EXPECT_TRUE (r.messageThread) << way;
    }
}
