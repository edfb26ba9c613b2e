// Roll and pick requests, the minimum spin and the instantiation, on the message thread.

#include "FakeHostedPlugin.h"
#include "LoadTestSupport.h"
#include "ProcessorTestAccess.h"

#include <thread>

namespace
{
    using Access = TeskProcessorTestAccess;
    using namespace tesk::test;
    using Phase = TeskProcessor::SlotPhase;
}

// Each row builds a fresh processor under its own slot limit, adds the empty slots it needs, sets
// a notice and then rolls. Rows that roll must log exactly one roll line, clear the notice, move
// the roll start time, reach generation 1 and end in the no-folders error. Rows that do not roll
// must leave the notice, the start time and every slot's phase as they were.
TEST (LoadRequests, RollRequestTable)
{
    // With no scan folder at all every roll that starts ends in the no-folders error.
    const auto empty = makeTempFolder ("empty");
    // The child folder is never created, so the only scan folder does not exist and the catalogue
    // has nothing to walk.
    useOnlyScanFolder (empty.getChildFile ("missing"));

    struct Row
    {
        const char* name;
        // maxSlots goes into TESK_MAX_SLOTS, slotsBefore empty slots are added before the request,
        // and requested is the slot id passed to requestRandomPlugin, where 0 asks for a new slot.
        int maxSlots, slotsBefore, requested;
        // When set, the request is made from a std::thread rather than the message thread.
        bool fromWorker;
        int expectedSlot;               // 0: nothing is rolled
        // Empty means the notice set before the request must survive unchanged.
        juce::String expectedNotice;
    };

    // For example, "slot 0, chain full" has a limit of 1 and one slot already, so a new slot is
    // refused with the full notice. "unknown slot" asks for id 42 among a single slot and is
    // dropped silently, keeping the old notice.
    const Row rows[] = {
        { "slot 0 with room",       8, 0, 0,  false, 1, {} },
        { "slot 0, chain full",     1, 1, 0,  false, 0, "The tesk is full - 1 slots is the limit." },
        { "unknown slot",           8, 1, 42, false, 0, {} },
        { "existing slot",          8, 2, 2,  false, 2, {} },
        { "from a worker thread",   8, 0, 0,  true,  1, {} },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LogCapture log;
        ScopedEnv maxSlots ("TESK_MAX_SLOTS", juce::String (row.maxSlots));
        TeskProcessor p;

        for (int i = 0; i < row.slotsBefore; ++i)
            p.addSlot();

        // A known notice lets a roll be seen clearing it and a refusal be seen keeping it. The
        // start time is read first and the loop runs 5 ms, so a roll that starts afterwards gets a
        // different time.
        Access::setNotice (p, "an old notice");
        const auto before = Access::rollStartMs (p);
        runMessageLoopFor (5);

        if (row.fromWorker)
        {
            // The call returns without adding a slot; the roll only appears once the message loop
            // runs below, so the request is carried over to the message thread.
            std::thread worker ([&] { p.requestRandomPlugin (row.requested); });
            worker.join();
            EXPECT_EQ (p.getSlotCount(), row.slotsBefore) << "nothing happens off the message thread";
        }
        else
        {
            p.requestRandomPlugin (row.requested);
        }

        // A roll gets up to 10 s for its worker's error line. Otherwise nothing should arrive, and
        // 200 ms only lets any queued message run.
        runMessageLoopUntil ([&] { return log.contains ("ERROR slot"); }, row.expectedSlot != 0 ? 10000 : 200);
        const auto view = p.getTeskView();
        const auto rollLines = linesStarting (log, "---- roll requested");

        if (row.expectedSlot == 0)
        {
            EXPECT_TRUE (rollLines.isEmpty()) << log.text();
            EXPECT_EQ (Access::rollStartMs (p), before);

            for (auto& slot : view.slots)
                EXPECT_EQ (slot.phase, (int) Phase::empty);

            EXPECT_EQ (view.notice, row.expectedNotice.isEmpty() ? juce::String ("an old notice") : row.expectedNotice);
            continue;
        }

        // Exactly one roll line, naming the expected slot and generation 1, for example "---- roll
        // requested for slot 1 (gen 1) ----".
        EXPECT_EQ (rollLines, juce::StringArray ("---- roll requested for slot " + juce::String (row.expectedSlot) + " (gen 1) ----"));
        EXPECT_EQ (view.notice, "");
        EXPECT_NE (Access::rollStartMs (p), before);
        EXPECT_EQ (Access::generation (p, row.expectedSlot), 1);
        // A roll into a new slot expands that slot; rolling an existing slot (row "existing slot":
        // requested 2) leaves no slot expanded.
        EXPECT_EQ (view.expandedSlotId, row.requested == 0 ? row.expectedSlot : 0);

        // The worker's answer: nowhere to search, in the slot that was rolled.
        EXPECT_TRUE (log.contains ("ERROR slot " + juce::String (row.expectedSlot)
                                   + ": no folders to search - turn the standard folders on or add a folder")) << log.text();
    }
}

// Three processors share the empty folder and one log capture; each new processor's first slot is
// slot 1, which the view lists first.
TEST (LoadRequests, NoBundlesAndNoFormatAreErrorsAndAStaleErrorIsDropped)
{
    const auto empty = makeTempFolder ("empty");
    // Unlike the missing folder above, this one exists but holds no bundles, so the error names
    // the folder instead of reporting that there are no folders.
    useOnlyScanFolder (empty);
    LogCapture log;

    {
        TeskProcessor p;
        p.requestRandomPlugin (0);
        ASSERT_TRUE (waitForLog (log, "ERROR slot 1"));
        EXPECT_EQ (p.getTeskView().slots[0].phase, (int) Phase::error);
        EXPECT_EQ (p.getTeskView().slots[0].message, "No VST3 plug-ins found in " + empty.getFullPathName() + ".");
    }

    {
        // Without its plug-in format the processor can never find anything: the slot says so.
        TeskProcessor p;
        // With no formats registered, the search cannot describe anything, and the roll ends in
        // the empty-roll message.
        Access::removePluginFormats (p);
        p.requestRandomPlugin (0);
        ASSERT_TRUE (waitForLog (log, "ERROR slot 1: The roll came up empty"));
        EXPECT_EQ (p.getTeskView().slots[0].message, "The roll came up empty - no eligible audio effect was found.");
    }

    {
        // A slot asked for again while its roll's error was on the way keeps its new state.
        TeskProcessor p;
        // Raising the slot's generation after the worker has had time to post its error makes that
        // error belong to an older request. When the message loop later delivers it, the slot must
        // stay rolling with no message.
        p.requestRandomPlugin (0);
        juce::Thread::sleep (1000);     // the worker posts its error meanwhile
        {
            // The generation is changed under the processor's slots lock, the same lock the test
            // access gives for the slot table.
            const juce::ScopedLock sl (Access::slotsLock (p));
            ++Access::slot (p, 1).generation;
        }
        runMessageLoopFor (1500);
        EXPECT_EQ (p.getTeskView().slots[0].phase, (int) Phase::rolling);
        EXPECT_EQ (p.getTeskView().slots[0].message, "");
    }
}

// A prefetched description is taken synchronously by the request: cleared at once, logged as used,
// and the slot holds in the rolling phase for the minimum spin before the install completes, with
// no catalogue search at all.
TEST (LoadRequests, PrefetchedPickIsTakenOnceAndHeldForTheSpin)
{
    LogCapture log;
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "300");
    const auto folder = makeTempFolder ("fx");
    copyZooBundles ({ "Zoo Gain" }, folder);
    useOnlyScanFolder (folder);

    TeskProcessor p;
    const auto gain = describeBundle (folder.getChildFile ("Zoo Gain.vst3"));
    ASSERT_TRUE (gain.name.isNotEmpty());
    Access::setPrefetched (p, gain);

    p.requestRandomPlugin (0);
    EXPECT_FALSE (Access::hasPrefetched (p));
    EXPECT_TRUE (log.contains ("roll: using prefetched \"Zoo Gain\" - no search needed"));
    // The 300 ms minimum spin is held once for this roll.
    EXPECT_EQ (linesStarting (log, "roll: holding the spin for ").size(), 1);
    EXPECT_EQ (p.getTeskView().slots[0].phase, (int) Phase::rolling);

    ASSERT_TRUE (waitForLog (log, "install: READY \"Zoo Gain\" (slot 1)"));
    EXPECT_FALSE (log.contains ("scan: ")) << "a prefetched pick needs no search";
}

// With a 1500 ms spin, the first roll on slot 1 is still spinning 100 ms later when a second roll
// on the same slot, using a different prefetched pick, replaces it. Only the second choice is
// instantiated and installed.
TEST (LoadRequests, ReRollDuringTheSpinLoadsOnlyTheNewChoice)
{
    LogCapture log;
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "1500");
    const auto folder = makeTempFolder ("fx");
    copyZooBundles ({ "Zoo Gain", "Zoo Delay" }, folder);
    useOnlyScanFolder (folder);
    const auto delay = describeBundle (folder.getChildFile ("Zoo Delay.vst3"));

    TeskProcessor p;
    Access::setPrefetched (p, describeBundle (folder.getChildFile ("Zoo Gain.vst3")));
    p.requestRandomPlugin (0);
    runMessageLoopFor (100);

    Access::setPrefetched (p, delay);
    p.requestRandomPlugin (1);

    ASSERT_TRUE (waitForLog (log, "install: READY"));
    // The first spin began about 100 ms before the second, so it ended before the second install;
    // the extra 300 ms gives any leftover work from the first roll time to show in the log.
    runMessageLoopFor (300);    // past the first spin's end

    EXPECT_EQ (linesStarting (log, "load: instantiate begin"),
               juce::StringArray ("load: instantiate begin \"Zoo Delay\" (slot 1) | " + delay.fileOrIdentifier));
    EXPECT_EQ (linesStarting (log, "install: READY").size(), 1);
    EXPECT_EQ (p.getTeskView().slots[0].name, "Zoo Delay");
    // Two requests on slot 1 give generation 2.
    EXPECT_EQ (Access::generation (p, 1), 2);
}

// Picks from the list must name a valid index under the current list version; a valid pick skips
// the roll and the spin and goes straight to loading. The 5000 ms spin would make any hold plain
// in the log.
TEST (LoadRequests, StalePicksAreIgnoredAndAPickNeverSpins)
{
    LogCapture log;
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "5000");
    useOnlyScanFolder (makeTempFolder ("empty"));
    TeskProcessor p;

    juce::Array<juce::PluginDescription> list;
    for (auto name : { "Zoo Gain", "Zoo Delay", "Zoo Mono Filter", "Zoo Misfit", "Quillow" })
        list.add (describeZoo (name));

    // Five entries, indices 0 to 4, published as version 4.
    Access::setPluginList (p, list, 4);

    struct Row { int index, version; };
    // Index 5 is past the end, -1 is negative, and version 3 is stale; each is refused without
    // creating a slot, and each refusal logs a "pick: ignored" line.
    for (auto row : { Row { 5, 4 }, Row { -1, 4 }, Row { 0, 3 } })
    {
        p.requestPluginFromList (0, row.index, row.version);
        EXPECT_EQ (p.getSlotCount(), 0) << row.index << " " << row.version;
    }

    EXPECT_EQ (linesStarting (log, "pick: ignored"),
               (juce::StringArray { "pick: ignored - list version 4 is not the current 4",
                                    "pick: ignored - list version 4 is not the current 4",
                                    "pick: ignored - list version 3 is not the current 4" }));

    // From another thread, into a new slot: it becomes the expanded slot and goes straight to
    // loading, whatever the spin.
    struct PhaseRecorder final : juce::ChangeListener
    {
        // Collects every distinct phase seen across all change broadcasts, so a phase that lasts
        // only briefly is still recorded if a broadcast falls within it.
        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            for (auto& slot : dynamic_cast<TeskProcessor*> (source)->getTeskView().slots)
                phases.addIfNotAlreadyThere (slot.phase);
        }

        juce::Array<int> phases;
    } recorder;

    p.addChangeListener (&recorder);
    std::thread worker ([&] { p.requestPluginFromList (0, 1, 4); });
    worker.join();

    ASSERT_TRUE (waitForLog (log, "install: READY \"Zoo Delay\""));
    // A short extra loop lets the last change broadcast reach the recorder before it is detached.
    runMessageLoopFor (50);
    p.removeChangeListener (&recorder);

    EXPECT_EQ (p.getTeskView().expandedSlotId, 1);
    EXPECT_EQ (p.getTeskView().slots[0].phase, (int) Phase::ready);
    EXPECT_TRUE (recorder.phases.contains ((int) Phase::loading));
    // A pick never passes through the rolling phase.
    EXPECT_FALSE (recorder.phases.contains ((int) Phase::rolling));
    EXPECT_TRUE (log.contains ("---- pick \"Zoo Delay\" for slot 1 (gen 1) ----"));
    EXPECT_FALSE (log.contains ("holding the spin"));
}

TEST (LoadRequests, BrokenBundleSetsTheErrorPhaseWithTheFrameworksText)
{
    LogCapture log;
    useOnlyScanFolder (makeTempFolder ("empty"));
    TeskProcessor p;
    // The description is built from the file name alone, so the broken bundle is first opened when
    // the pick loads it.
    Access::setPluginList (p, { unopenedDescription (zooBundle ("Zoo Garbage")) }, 1);

    p.requestPluginFromList (0, 0, 1);
    ASSERT_TRUE (waitForLog (log, "ERROR slot 1"));

    const auto slot = p.getTeskView().slots[0];
    EXPECT_EQ (slot.phase, (int) Phase::error);
    // The slot's message is the load failure's own text.
    EXPECT_EQ (slot.message, "Unable to load VST-3 plug-in file");
    EXPECT_TRUE (log.contains (juce::String (juce::CharPointer_UTF8 ("load: instantiate FAILED \"Zoo Garbage\" \xe2\x80\x94 Unable to load VST-3 plug-in file"))));
    EXPECT_FALSE (slot.hasInstance);

    // The failure of a pick that a quicker second pick replaced must not mark the second.
    Access::setPluginList (p, { unopenedDescription (zooBundle ("Zoo Garbage")), describeZoo ("Zoo Gain") }, 2);
    // Two picks on slot 1 in quick succession: first the broken bundle, then Zoo Gain.
    p.requestPluginFromList (1, 0, 2);
    p.requestPluginFromList (1, 1, 2);
    ASSERT_TRUE (waitForLog (log, "install: READY \"Zoo Gain\""));
    runMessageLoopFor (100);

    // Two failure lines in total, one from each broken load. There is only one error line, the
    // first slot's, because the replaced pick's failure found its slot asked for again and marked
    // nothing.
    EXPECT_EQ (linesStarting (log, "load: instantiate FAILED").size(), 2);
    EXPECT_EQ (linesStarting (log, "ERROR slot").size(), 1);
    // The successful load also leaves no message on the slot.
    EXPECT_EQ (p.getTeskView().slots[0].phase, (int) Phase::ready);
    EXPECT_EQ (p.getTeskView().slots[0].message, "");
}

// A slot already holding a plug-in is asked twice for a new one; only the second is installed, and
// the editor is asked to release the old plug-in's editor while that plug-in is still alive.
TEST (LoadRequests, TwoQuickPicksInstallOnlyTheSecond)
{
    LogCapture log;
    useOnlyScanFolder (makeTempFolder ("empty"));
    ProcessorWithRecordingEditor p;
    p.prepareToPlay (48000.0, 512);
    auto editor = p.openEditor();

    tesk::test::FakeHostedPlugin::Options o;
    o.name = "Old";
    auto old = std::make_unique<tesk::test::FakeHostedPlugin> (o);
    bool oldDestroyed = false;
    old->destroyed = &oldDestroyed;
    // The fake plug-in sets oldDestroyed when destroyed; the editor watches the same flag so its
    // release callback can record whether "Old" still existed at that point.
    const auto id = Access::install (p, std::move (old));
    editor->watchedDestroyed = &oldDestroyed;

    Access::setPluginList (p, { describeZoo ("Zoo Gain"), describeZoo ("Zoo Delay") }, 1);
    p.requestPluginFromList (id, 0, 1);
    p.requestPluginFromList (id, 1, 1);

    ASSERT_TRUE (waitForLog (log, "install: READY"));
    runMessageLoopFor (200);

    // Both instances arrive; the first finds the slot asked for again and is deleted unused.
    EXPECT_EQ (linesStarting (log, "load: instantiate ok").size(), 2);
    EXPECT_EQ (linesStarting (log, "install: begin").size(), 1);
    EXPECT_EQ (linesStarting (log, "install: READY").size(), 1);
    EXPECT_TRUE (log.contains ("install: READY \"Zoo Delay\" (slot 1)"));
    EXPECT_EQ (p.getTeskView().slots[0].name, "Zoo Delay");

    // Exactly one release request, for the replaced slot.
    EXPECT_EQ (editor->released, juce::Array<int> { id });
    EXPECT_TRUE (editor->watchedWasAliveAtRelease);
    // The release came first, then the old plug-in was destroyed.
    EXPECT_TRUE (oldDestroyed);

    // The test owns the editor and deletes it before the processor goes.
    editor.reset();
}
