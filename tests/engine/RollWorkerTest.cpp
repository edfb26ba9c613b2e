// The roll worker over folders of the zoo's real bundles, opened by the TeskScanner helper.

#include "LoadTestSupport.h"
#include "core/UserFiles.h"
#include "ProcessorTestAccess.h"
#include "catalogue/BundleTime.h"
#include "catalogue/CandidateBundles.h"
#include "catalogue/EnumerationCache.h"

namespace
{
    using namespace tesk::test;

    // Drives a real TeskProcessor through rolls over temporary folders of copied zoo bundles, then
    // checks what the log, the trace file, the plug-in cache and the view report. Each test points
    // scanning at one folder and sets environment knobs with ScopedEnv, such as a spin of 0 so
    // loads are not held back, filters or a hang time. It then starts a roll and pumps the message
    // loop until a log line shows the outcome. The "scan: enumerating [" lines count the bundles a
    // pass opens, one line per bundle, and rollAndWait ties the request to its outcome lines.
    juce::StringArray enumeratingLines (const LogCapture& log)      { return linesStarting (log, "scan: enumerating ["); }

    /** Rolls a new slot and runs the message loop until it is installed or failed. */
    bool rollAndWait (TeskProcessor& p, const LogCapture& log, int timeoutMs = 60000)
    {
        // Index 0 asks for a new slot, while later tests pass 1 to re-roll the existing first
        // slot, as the "slot 1" log lines show.
        p.requestRandomPlugin (0);
        // Either outcome ends the wait, and the result is false only on timeout, so callers still
        // check which line appeared.
        return runMessageLoopUntil ([&] { return log.contains ("install: READY") || log.contains ("ERROR slot"); }, timeoutMs);
    }
}

TEST (RollWorker, WithoutAFilterAPassOpensAtMost48Bundles)
{
    const auto folder = makeTempFolder ("many");
    // Sixty copies exceed the 48-bundle cap, so the pass must stop short of the folder's size.
    makeRenamedCopies (folder, 60);
    useOnlyScanFolder (folder);
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");
    LogCapture log;

    TeskProcessor p;
    ASSERT_TRUE (rollAndWait (p, log)) << log.text();

    const auto lines = enumeratingLines (log);
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_LE (lines.size(), 48);

    for (auto& line : lines)
        EXPECT_TRUE (line.contains ("/48] ")) << line;

    // The prefix matches every copy, so this only shows that some copy was installed.
    EXPECT_TRUE (log.contains ("install: READY \"Zoo Copy 0"));
}

TEST (RollWorker, APluginFilterOpensOnlyTheBundlesThatMatchIt)
{
    const auto folder = makeTempFolder ("few");
    makeRenamedCopies (folder, 6);
    useOnlyScanFolder (folder);
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");
    // The padded lower-case filter must still select "Zoo Copy 0004" and no other copy.
    ScopedEnv filter ("TESK_PLUGIN_FILTER", " copy 0004 ");
    LogCapture log;

    TeskProcessor p;
    ASSERT_TRUE (rollAndWait (p, log)) << log.text();

    // A single line reading [1/1] means the other five bundles were never opened.
    EXPECT_EQ (enumeratingLines (log),
               juce::StringArray ("scan: enumerating [1/1] " + folder.getChildFile ("Zoo Copy 0004.vst3").getFullPathName()));
    EXPECT_TRUE (log.contains ("install: READY \"Zoo Copy 0004\"")) << log.text();
}

TEST (RollWorker, RollsThatComeUpEmpty)
{
    struct Row
    {
        const char* name;
        juce::StringArray bundles;
        const char* pluginFilter;
        const char* bundleFilter;
        int opened;
    };

    // Each row lists the bundles to copy, the two filters (nullptr leaves the variable unset) and
    // how many bundles the pass must open.
    const Row rows[] = {
        // A bundle filter that matches nothing leaves every bundle in the pass.
        { "bundle filter matching nothing", { "Zoo Gain", "Zoo Delay", "Zoo Misfit" }, "no such plug-in", "no such bundle", 3 },
        { "instruments only",               { "Zoo Synth" },                           nullptr,           nullptr,          1 },
        { "bad bundles only",               { "Zoo Garbage", "Zoo Crash", "Zoo Empty" }, nullptr,         nullptr,          3 },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto folder = makeTempFolder ("empty-roll");
        const auto copies = copyZooBundles (row.bundles, folder);
        useOnlyScanFolder (folder);
        // Clearing the candidate bundles makes each row start without bundles found in an earlier
        // row's folder.
        tesk::scan::clearCandidateBundles();

        ScopedEnv pluginFilter ("TESK_PLUGIN_FILTER", row.pluginFilter != nullptr ? std::optional<juce::String> (row.pluginFilter) : std::nullopt);
        ScopedEnv bundleFilter ("TESK_BUNDLE_FILTER", row.bundleFilter != nullptr ? std::optional<juce::String> (row.bundleFilter) : std::nullopt);
        LogCapture log;

        TeskProcessor p;
        ASSERT_TRUE (rollAndWait (p, log)) << log.text();

        EXPECT_EQ (enumeratingLines (log).size(), row.opened) << log.text();
        EXPECT_EQ (p.getTeskView().slots[0].message, "The roll came up empty - no eligible audio effect was found.");
        EXPECT_TRUE (log.contains ("ERROR slot 1: The roll came up empty - no eligible audio effect was found."));
        // No instantiate line appears because an empty roll fails before any load begins.
        EXPECT_FALSE (log.contains ("load: instantiate"));

        // What the pass learnt is kept although it found nothing: the next start does not
        // open these bundles again (a bundle that killed its helper has no answer to keep).
        const auto saved = pluginCacheFile().loadFileAsString();

        // Matching the quoted path="..." form keeps one bundle's path from matching inside
        // another's.
        for (const auto& bundle : copies)
            EXPECT_EQ (saved.contains ("path=\"" + bundle.getFullPathName() + "\""), ! bundle.getFileName().contains ("Crash"))
                << bundle.getFileName();
    }
}

TEST (RollWorker, TraceHoldsThePassAndThePresetButNothingForACacheChoice)
{
    const auto out = makeTempFolder ("out");
    const auto trace = out.getChildFile ("trace.txt");
    ScopedEnv traceEnv ("TESK_SCAN_TRACE_FILE", trace.getFullPathName());
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");

    {
        // An enumeration pass over one bundle: its type, the selection, then the installed preset.
        const auto folder = makeTempFolder ("one");
        copyZooBundles ({ "Zoo Delay" }, folder);
        useOnlyScanFolder (folder);
        LogCapture log;

        TeskProcessor p;
        ASSERT_TRUE (rollAndWait (p, log)) << log.text();

        // A one-bundle pass writes exactly three CRLF lines, in this order: the type, the
        // selection, then the installed preset.
        EXPECT_EQ (trace.loadFileAsString(),
                   "name=Zoo Delay|manufacturer=Other Labs|category=Fx|Delay|instrument=0|inputs=2|outputs=2\r\n"
                   "SELECTED name=Zoo Delay|category=Fx|Delay|family=delay\r\n"
                   "PRESET plugin=Zoo Delay|preset=Default state|index=0|of=1\r\n");
        EXPECT_TRUE (log.contains ("scan: enumerated  [1/1] 1 type(s)"));
    }

    trace.deleteFile();

    {
        // A cache that already knows enough plug-ins answers without opening anything.
        const auto folder = makeTempFolder ("known");
        // Fourteen known copies let the roll choose from the cache alone.
        const auto bundles = makeRenamedCopies (folder, 14);
        useOnlyScanFolder (folder);
        tesk::scan::clearCandidateBundles();

        {
            tesk::scan::LockedEnumerationCache cache;
            cache.loadEnumerationCacheIfNeeded();

            for (auto& bundle : bundles)
            {
                const auto type = describeBundle (bundle);     // a harmless pass-through, opened here
                // Each entry is keyed by the bundle's full path and holds its current modification
                // time and its one described type, which together must satisfy the roll without
                // enumeration.
                cache.enumerationCache()[bundle.getFullPathName().toStdString()]
                    = { tesk::scan::bundleModificationTime (bundle.getFullPathName()), { type } };
            }
        }

        LogCapture log;
        TeskProcessor p;
        ASSERT_TRUE (rollAndWait (p, log)) << log.text();

        EXPECT_TRUE (log.contains ("from the cache - no enumeration needed")) << log.text();
        EXPECT_TRUE (enumeratingLines (log).isEmpty());

        juce::StringArray lines;
        lines.addLines (trace.loadFileAsString());
        // addLines leaves an empty entry after the final CRLF, and removing empty strings leaves
        // only real lines.
        lines.removeEmptyStrings();
        ASSERT_EQ (lines.size(), 1) << trace.loadFileAsString();
        EXPECT_TRUE (lines[0].startsWith ("PRESET plugin=Zoo Copy 00")) << "only the installation writes";
    }
}

TEST (RollWorker, AReRollDuringThePassInstallsOnce)
{
    const auto folder = makeTempFolder ("slow");
    copyZooBundles ({ "Zoo Hang", "Zoo Gain" }, folder);
    useOnlyScanFolder (folder);
    // Zoo Hang takes 4 s to answer, which keeps the first pass busy while the second roll runs.
    ScopedEnv hang ("ZOO_HANG_SECONDS", "4");
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");
    LogCapture log;

    TeskProcessor p;

    {
        // The filter lives only in this scope, and the 300 ms pause lets the worker read it before
        // it changes.
        ScopedEnv onlyTheSlowOne ("TESK_BUNDLE_FILTER", "Zoo Hang");
        p.requestRandomPlugin (0);
        ASSERT_TRUE (waitForLog (log, "scan: enumerating [1/1] " + folder.getChildFile ("Zoo Hang.vst3").getFullPathName()));
        runMessageLoopFor (300);    // the worker has read its settings and waits for the helper
    }

    {
        ScopedEnv onlyTheQuickOne ("TESK_BUNDLE_FILTER", "Zoo Gain");
        // The re-roll of slot 1 starts while the first pass is still waiting on Zoo Hang.
        p.requestRandomPlugin (1);
        ASSERT_TRUE (waitForLog (log, "install: READY"));
    }

    // The first pass ends when its bundle answers; whatever it chose is dropped.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return linesStarting (log, "scan: enumerated  [1/1]").size() == 2; }, 30000)) << log.text();
    runMessageLoopFor (500);

    // A single install, with Zoo Hang never instantiated, shows that the first pass's choice was
    // discarded.
    EXPECT_EQ (linesStarting (log, "install: READY").size(), 1);
    EXPECT_TRUE (log.contains ("install: READY \"Zoo Gain\" (slot 1)"));
    EXPECT_FALSE (log.contains ("load: instantiate begin \"Zoo Hang\""));
    EXPECT_EQ (p.getTeskView().slots[0].name, "Zoo Gain");
}

TEST (RollWorker, WithNoFolderToSearchAWorkingSlotKeepsItsPlugin)
{
    const auto folder = makeTempFolder ("one");
    copyZooBundles ({ "Zoo Gain" }, folder);
    useOnlyScanFolder (folder);
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");
    ScopedEnv prefetch ("TESK_PREFETCH", "0");
    LogCapture log;

    TeskProcessor p;
    ASSERT_TRUE (rollAndWait (p, log)) << log.text();
    ASSERT_TRUE (log.contains ("install: READY \"Zoo Gain\" (slot 1)")) << log.text();

    // The standard folders off and none added: a roll of the working slot has nowhere to look.
    p.setScanFolders ({}, false);
    p.requestRandomPlugin (1);
    ASSERT_TRUE (waitForLog (log, "roll: slot 1 keeps its plug-in")) << log.text();

    const auto message = juce::String ("no folders to search - turn the standard folders on or add a folder");
    const auto slot = p.getTeskView().slots[0];
    // The working slot stays ready with its instance and name, and only its message changes.
    EXPECT_EQ (slot.phase, (int) TeskProcessor::SlotPhase::ready);
    EXPECT_TRUE (slot.hasInstance);
    EXPECT_EQ (slot.name, "Zoo Gain");
    EXPECT_EQ (slot.message, message);
    EXPECT_FALSE (log.contains ("ERROR slot")) << log.text();
    // The single line comes from the first roll, so the second roll opened nothing.
    EXPECT_EQ (enumeratingLines (log).size(), 1) << "the second roll searched nothing";

    // A new slot has no plug-in to keep: the same words are its error.
    p.requestRandomPlugin (0);
    // The new slot is numbered 2 and ends in the error phase carrying the same message.
    ASSERT_TRUE (waitForLog (log, "ERROR slot 2: " + message)) << log.text();
    EXPECT_EQ (p.getTeskView().slots[1].phase, (int) TeskProcessor::SlotPhase::error);
}
