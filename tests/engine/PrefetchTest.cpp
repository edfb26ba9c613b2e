// The prefetch of the next roll over folders of the zoo's real bundles, opened by the
// TeskScanner helper: the pick made after an installation, what cancels or puts it off, the
// warming passes making way for a roll, and picks that can no longer be loaded.

#include "CatalogueSetup.h"
#include "LoadTestSupport.h"
#include "ProcessorTestAccess.h"
#include "catalogue/BackgroundCataloguing.h"
#include "catalogue/CandidateBundles.h"
#include "engine/Prefetch.h"

namespace
{
    using Access = TeskProcessorTestAccess;
    using namespace tesk::test;

    const juce::String readyLine ("prefetch: next roll is ready - \"");

    /** Quick prefetches, loads without the spin. */
    struct QuickPrefetch
    {
        ScopedEnv spin { "TESK_MIN_SPIN_MS", juce::String ("0") };
        ScopedEnv delay { "TESK_PREFETCH_DELAY_MS", juce::String ("250") };
    };

    /** A scan folder of `count` distinct pass-through effects, all of them catalogued already, so
        a roll or a prefetch can choose from the cache at once. */
    juce::File catalogueCopies (int count)
    {
        const auto folder = makeTempFolder ("copies");
        makeRenamedCopies (folder, count);
        useOnlyScanFolder (folder);

        juce::VST3PluginFormat format;
        tesk::scan::warmEnumerationCache (format, count, {});
        return folder;
    }

    juce::String pickedName (const LogCapture& log)
    {
        const auto line = linesStarting (log, readyLine)[0];
        return line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false);
    }

    /** The log's lines from the first that starts with `from` (inclusive) up to the next that
        starts with `to` after it (exclusive); empty when either is missing. */
    juce::StringArray linesBetween (const LogCapture& log, const juce::String& from, const juce::String& to)
    {
        const auto lines = log.messages();
        int first = -1;

        for (int i = 0; i < lines.size(); ++i)
        {
            if (first < 0 && lines[i].startsWith (from))
                first = i;
            else if (first >= 0 && lines[i].startsWith (to))
            {
                juce::StringArray between;
                for (int k = first; k < i; ++k)
                    between.add (lines[k]);
                return between;
            }
        }

        return {};
    }
}

TEST (Prefetch, TheNextRollTakesThePickAndTheRollAfterItSearches)
{
    const auto folder = makeTempFolder ("copies");
    makeRenamedCopies (folder, 14);
    useOnlyScanFolder (folder);
    QuickPrefetch quick;
    ScopedEnv batch ("TESK_PREFETCH_BATCH", "64");      // the first batch catalogues every copy
    LogCapture log;

    TeskProcessor p;
    p.requestRandomPlugin (0);
    ASSERT_TRUE (waitForLines (log, "install: READY", 1)) << log.text();
    ASSERT_TRUE (waitForLines (log, readyLine, 1)) << log.text();
    ASSERT_TRUE (Access::hasPrefetched (p));
    const auto name = pickedName (log);

    p.requestRandomPlugin (0);
    EXPECT_TRUE (log.contains ("roll: using prefetched \"" + name + "\" - no search needed")) << log.text();
    ASSERT_TRUE (waitForLines (log, "install: READY", 2)) << log.text();
    EXPECT_EQ (p.getTeskView().slots[1].name, name);

    // Asked before the next delay is over: nothing waits, so this roll searches.
    ASSERT_FALSE (Access::hasPrefetched (p));
    p.requestRandomPlugin (0);
    ASSERT_TRUE (waitForLines (log, "install: READY", 3)) << log.text();

    EXPECT_EQ (countLinesStarting (log, "roll: using prefetched"), 1);
    EXPECT_EQ (countLinesStarting (log, "scan: chose \""), 1) << log.text();
    EXPECT_FALSE (log.contains ("cache: catalogue complete")) << "the warming passes found nothing left to do";
}

TEST (Prefetch, AChangeDuringTheDelayCancelsItAndTheNextInstallationAsksAgain)
{
    catalogueCopies (14);
    QuickPrefetch quick;

    struct Row
    {
        const char* name;
        std::optional<juce::String> prefetchSwitch;
        std::function<void (TeskProcessor&, int slotId)> duringDelay;
        bool nextInstallationPrefetches;
    };

    const Row rows[] = {
        { "a bypass",      std::nullopt, [] (TeskProcessor& p, int id) { p.setSlotBypassed (id, true); }, true },
        { "a removal",     std::nullopt, [] (TeskProcessor& p, int id) { p.removeSlot (id); },            true },
        { "a band change", std::nullopt, [] (TeskProcessor& p, int id) { p.setSlotBands (id, 200.0f, 2000.0f, 1, 24); }, true },
        { "switched off",  " 0 ",        [] (TeskProcessor&, int) {},                                      false },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ScopedEnv prefetchSwitch ("TESK_PREFETCH", row.prefetchSwitch);
        LogCapture log;
        TeskProcessor p;

        p.requestRandomPlugin (0);
        ASSERT_TRUE (waitForLines (log, "install: READY", 1)) << log.text();
        row.duringDelay (p, 1);

        runMessageLoopFor (1500);
        EXPECT_FALSE (log.contains (readyLine)) << log.text();
        EXPECT_FALSE (Access::hasPrefetched (p));

        p.requestRandomPlugin (0);
        ASSERT_TRUE (waitForLines (log, "install: READY", 2)) << log.text();
        EXPECT_EQ (waitForLog (log, readyLine, row.nextInstallationPrefetches ? 30000 : 1500), row.nextInstallationPrefetches)
            << log.text();
    }
}

TEST (Prefetch, WhileTheHostPlaysThePrefetchIsPutOff)
{
    catalogueCopies (14);
    QuickPrefetch quick;
    LogCapture log;
    TeskProcessor p;

    p.requestRandomPlugin (0);
    ASSERT_TRUE (waitForLines (log, "install: READY", 1)) << log.text();
    Access::setHostPlaying (p, true);

    runMessageLoopFor (1500);
    EXPECT_FALSE (log.contains (readyLine)) << log.text();

    // No new installation: the put-off prefetch comes once the host has stopped.
    Access::setHostPlaying (p, false);
    EXPECT_TRUE (waitForLog (log, readyLine)) << log.text();
}

TEST (Prefetch, ARollDuringWarmingPassesStartsAfterTheBundleBeingOpened)
{
    // Slow bundles for the prefetch to catalogue; the rolls themselves only ever open Zoo Gain.
    const auto folder = makeTempFolder ("slow");
    copyZooBundles ({ "Zoo Gain" }, folder);
    makeRenamedCopies (folder, 6, "Zoo Hang", "Zoo Hang");
    useOnlyScanFolder (folder);
    ScopedEnv hang ("ZOO_HANG_SECONDS", "1");
    ScopedEnv onlyGain ("TESK_BUNDLE_FILTER", "Zoo Gain");
    QuickPrefetch quick;
    LogCapture log;

    TeskProcessor p;
    p.requestRandomPlugin (0);
    ASSERT_TRUE (waitForLines (log, "install: READY", 1, 60000)) << log.text();

    // The first batch (two bundles for one helper) is too little for a choice; then the warming
    // passes begin, each of two more slow bundles.
    ASSERT_TRUE (waitForLines (log, "roll: not using the cache yet", 1, 60000)) << log.text();
    p.requestRandomPlugin (0);
    ASSERT_TRUE (waitForLines (log, "scan: enumerating [1/1]", 2, 60000)) << log.text();

    const auto meanwhile = linesBetween (log, "---- roll requested for slot 2", "scan: enumerating [1/1]");
    ASSERT_FALSE (meanwhile.isEmpty()) << log.text();
    int opened = 0;

    for (auto& line : meanwhile)
    {
        opened += line.startsWith ("scan: opened Zoo Hang") ? 1 : 0;
        EXPECT_FALSE (line.startsWith ("cache: catalogue complete")) << log.text();
    }

    EXPECT_LE (opened, 1) << "the roll waited for more than the bundle being opened\n" << log.text();

    // The next installation's prefetch catalogues the rest, and says so once it is all known.
    ASSERT_TRUE (waitForLines (log, "install: READY", 2, 60000)) << log.text();
    ASSERT_TRUE (waitForLines (log, "cache: catalogue complete - every bundle is known", 1, 60000)) << log.text();

    juce::VST3PluginFormat format;
    EXPECT_EQ (tesk::scan::uncataloguedBundleCount (format), 0);
}

TEST (Prefetch, APickThatCannotBeLoadedIsPassedOverAndTheRollSearches)
{
    const auto folder = makeTempFolder ("fx");
    copyZooBundles ({ "Zoo Gain", "Zoo Delay" }, folder);
    useOnlyScanFolder (folder);
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");

    struct Row
    {
        const char* name;
        std::function<juce::PluginDescription()> makePick;
    };

    const Row rows[] = {
        { "its bundle was removed", [&]
          {
              const auto bundle = copyZooBundles ({ "Zoo Misfit" }, folder)[0];
              const auto pick = describeBundle (bundle);
              bundle.deleteRecursively();
              return pick;
          } },
        { "outside the scan folders", [] { return describeZoo ("Zoo Mono Filter"); } },
        { "barred",                   [&] { return describeBundle (copyZooBundles ({ "WaveShell-Zoo" }, folder)[0]); } },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto pick = row.makePick();
        ASSERT_TRUE (pick.name.isNotEmpty());
        tesk::scan::clearCandidateBundles();

        LogCapture log;
        TeskProcessor p;
        Access::setPrefetched (p, pick);
        p.requestRandomPlugin (0);

        EXPECT_FALSE (Access::hasPrefetched (p));
        EXPECT_FALSE (log.contains ("roll: using prefetched")) << log.text();
        EXPECT_TRUE (log.contains ("roll: prefetched \"" + pick.name + "\" not used")) << log.text();

        ASSERT_TRUE (waitForLines (log, "install: READY", 1)) << log.text();
        const auto installed = p.getTeskView().slots[0].name;
        EXPECT_TRUE (installed == "Zoo Gain" || installed == "Zoo Delay") << installed;
    }
}

TEST (Prefetch, NewOrReWalkedScanFoldersDropAWaitingPick)
{
    const auto folder = makeTempFolder ("fx");
    copyZooBundles ({ "Zoo Gain" }, folder);
    useOnlyScanFolder (folder);
    const auto gain = describeBundle (folder.getChildFile ("Zoo Gain.vst3"));

    struct Row
    {
        const char* name;
        std::function<void (TeskProcessor&)> change;
        const char* reason;
    };

    const Row rows[] = {
        { "walked again", [] (TeskProcessor& p) { p.rescanFolders(); },                     "the folders are walked again" },
        { "set anew",     [&] (TeskProcessor& p) { p.setScanFolders ({ folder.getFullPathName() }, false); }, "the scan folders changed" },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LogCapture log;
        TeskProcessor p;
        Access::setPrefetched (p, gain);

        row.change (p);
        EXPECT_FALSE (Access::hasPrefetched (p));
        EXPECT_TRUE (log.contains ("prefetch: \"Zoo Gain\" dropped - " + juce::String (row.reason))) << log.text();
    }

    // A pick chosen from the old folders while they changed is refused too.
    tesk::Prefetch prefetch;
    const auto epoch = prefetch.pickEpoch();
    EXPECT_FALSE (prefetch.drop().has_value());
    EXPECT_FALSE (prefetch.store (gain, epoch));
    EXPECT_FALSE (prefetch.hasPick());
    EXPECT_TRUE (prefetch.store (gain, prefetch.pickEpoch()));
    EXPECT_EQ (prefetch.take()->name, "Zoo Gain");
    EXPECT_FALSE (prefetch.take().has_value());
}
