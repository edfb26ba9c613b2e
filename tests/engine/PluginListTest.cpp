// The plug-in list the editor offers for picking: which cached types it holds, their order,
// its version, and the background batches that fill the cache behind it.

#include "CatalogueSetup.h"
#include "ProcessorTestAccess.h"
#include "catalogue/BackgroundCataloguing.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/HelperConnection.h"
#include "catalogue/Quarantine.h"
#include "catalogue/RecordFiles.h"
#include "engine/PluginListRules.h"
#include "engine/TeskProcessor.h"
#include "core/UserFiles.h"
#include "support/ZooBundles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace
{
    // Builds a stereo VST3 effect description; the unique id is hashed from the bundle path and
    // the name together, so it changes when either changes.
    juce::PluginDescription makeType (const juce::String& bundlePath, const juce::String& name,
                                      const juce::String& maker = "Maker", const juce::String& category = "Fx",
                                      bool instrument = false)
    {
        juce::PluginDescription type;
        type.name = name;
        type.descriptiveName = name;
        type.pluginFormatName = "VST3";
        type.manufacturerName = maker;
        type.category = category;
        type.isInstrument = instrument;
        type.fileOrIdentifier = bundlePath;
        type.uniqueId = (bundlePath + name).hashCode();
        type.numInputChannels = type.numOutputChannels = 2;
        return type;
    }

    // Writes the types straight into the enumeration cache under the bundle path, replacing any
    // earlier entry there, after loading the cache if it has not been loaded yet.
    void putInCache (const juce::String& bundlePath, const juce::Array<juce::PluginDescription>& types)
    {
        tesk::scan::LockedEnumerationCache cache;
        cache.loadEnumerationCacheIfNeeded();
        cache.enumerationCache()[bundlePath.toStdString()] = { 1, types };
    }

    // "maker/name" strings, so both the content and the order of a list can be compared in one
    // check.
    juce::StringArray namesOf (const juce::Array<juce::PluginDescription>& list)
    {
        juce::StringArray names;

        for (const auto& type : list)
            names.add (type.manufacturerName + "/" + type.name);

        return names;
    }

    // Replaces the scan-folder record with exactly these folders, with the standard folders turned
    // off.
    void useOnlyFolders (const juce::StringArray& folders)
    {
        tesk::scan::Folders record;
        record.folders = folders;
        record.useDefaults = false;
        tesk::scan::replaceScanFolders (record);
    }
}

//==============================================================================
TEST (PluginListRules, PickabilityTable)
{
    tesk::test::setUpCatalogue (0);

    // Quarantined before the catalogue first reads its records.
    tesk::scan::quarantineFile().getParentDirectory().createDirectory();
    // The quarantine record is written before the catalogue first reads its records, so "Jailed"
    // counts as quarantined in the table.
    tesk::scan::quarantineFile().replaceWithText ("/plugins/a/Jailed.vst3\r\n");

    const juce::Array<juce::File> roots { juce::File ("/plugins/a"), juce::File ("/plugins/b") };

    struct Row { const char* label; const char* bundle; const char* name; const char* category; bool instrument; bool offered; };
    // A type is offered only when its cache path lies inside a root as a folder (so /plugins/ab is
    // not inside /plugins/a). Its bundle or name must not be Tesk or Quillow in any case, and it
    // must not be quarantined, a WaveShell, a listed instrument bundle, flagged as an instrument,
    // or in a category starting with "Instrument". "Fx|Synth" is still offered.
    const Row rows[] = {
        { "inside a root",            "/plugins/a/Good.vst3",               "Good",          "Fx",               false, true  },
        { "deeper inside a root",     "/plugins/b/sub/Deep.vst3",           "Deep",          "Fx|Delay",         false, true  },
        { "outside the roots",        "/elsewhere/Good.vst3",               "Good",          "Fx",               false, false },
        { "beside a root's name",     "/plugins/ab/Good.vst3",              "Good",          "Fx",               false, false },
        { "own bundle",               "/plugins/a/Tesk.vst3",               "Renamed",       "Fx",               false, false },
        { "own bundle, other case",   "/plugins/a/quillow.VST3",            "Renamed",       "Fx",               false, false },
        { "own name in capitals",     "/plugins/a/Other.vst3",              "QUILLOW",       "Fx",               false, false },
        { "own name in lower case",   "/plugins/a/Other.vst3",              "tesk",          "Fx",               false, false },
        { "quarantined",              "/plugins/a/Jailed.vst3",             "Jailed",        "Fx",               false, false },
        { "WaveShell",                "/plugins/a/WaveShell1-VST3 14.vst3", "Shell Effect",  "Fx",               false, false },
        { "listed instrument bundle", "/plugins/a/HALion Sonic.vst3",       "Some Effect",   "Fx",               false, false },
        { "instrument flag",          "/plugins/a/Keys.vst3",               "Keys",          "Fx",               true,  false },
        { "instrument category",      "/plugins/a/Synth.vst3",              "Synth",         "Instrument|Synth", false, false },
        { "effect for synths",        "/plugins/a/Synth Fx.vst3",           "Synth Fx",      "Fx|Synth",         false, true  },
    };

    for (const auto& row : rows)
    {
        const auto type = makeType (row.bundle, row.name, "Maker", row.category, row.instrument);
        EXPECT_EQ (tesk::isPickableDescription (type, row.bundle, roots, tesk::scan::isBlacklistedBundle), row.offered)
            << row.label;
    }

    // The cache entry's own path decides the folder, not the type's file.
    EXPECT_FALSE (tesk::isPickableDescription (makeType ("/plugins/a/Good.vst3", "Good"), "/elsewhere/Good.vst3",
                                               roots, tesk::scan::isBlacklistedBundle));
    // With no roots at all, nothing is offered.
    EXPECT_FALSE (tesk::isPickableDescription (makeType ("/plugins/a/Good.vst3", "Good"), "/plugins/a/Good.vst3",
                                               {}, tesk::scan::isBlacklistedBundle));
}

// Sorted by maker, then by name, each ignoring case, with an empty maker first. This gives ""
// Echo, Alpha Gate, beta amp, Beta Chorus, zeta Anvil, ZETA Delay, zeta reverb.
TEST (PluginListRules, SortedByMakerThenNameIgnoringCase)
{
    juce::Array<juce::PluginDescription> list {
        makeType ("/p/1.vst3", "reverb", "zeta"),    makeType ("/p/2.vst3", "Chorus", "Beta"),
        makeType ("/p/3.vst3", "Delay",  "ZETA"),    makeType ("/p/4.vst3", "amp",    "beta"),
        makeType ("/p/5.vst3", "Gate",   "Alpha"),   makeType ("/p/6.vst3", "Anvil",  "zeta"),
        makeType ("/p/7.vst3", "Echo",   ""),
    };

    tesk::sortPluginList (list);

    juce::StringArray names;

    for (const auto& type : list)
        names.add (type.name);

    EXPECT_EQ (names.joinIntoString (","), "Echo,Gate,amp,Chorus,Anvil,Delay,reverb");
}

// Entries count as the same when their order, length and identity match; name, maker and category
// changes are ignored, a changed unique id or swapped order is not, and two empty lists are the
// same.
TEST (PluginListRules, SameEntriesIgnoreNamesButNotIdentity)
{
    const juce::Array<juce::PluginDescription> base { makeType ("/p/a.vst3", "A"), makeType ("/p/b.vst3", "B") };

    auto renamed = base;
    renamed.getReference (0).name = "Renamed";
    renamed.getReference (1).manufacturerName = "Someone Else";
    renamed.getReference (1).category = "Fx|Other";
    EXPECT_TRUE (tesk::hasSameEntries (base, renamed));

    auto otherId = base;
    otherId.getReference (1).uniqueId += 1;
    EXPECT_FALSE (tesk::hasSameEntries (base, otherId));

    const juce::Array<juce::PluginDescription> swapped { base[1], base[0] };
    EXPECT_FALSE (tesk::hasSameEntries (base, swapped));

    auto longer = base;
    longer.add (makeType ("/p/c.vst3", "C"));
    EXPECT_FALSE (tesk::hasSameEntries (base, longer));
    EXPECT_TRUE (tesk::hasSameEntries ({}, {}));
}

TEST (PluginListRules, BatchSizePauseAndEnd)
{
    // Two per helper, with a minimum of one: 0 helpers give 1, and 4 give 8.
    const std::pair<int, int> sizes[] = { { 0, 1 }, { 1, 2 }, { 3, 6 }, { 4, 8 } };

    for (const auto& [helpers, size] : sizes)
        EXPECT_EQ (tesk::listBatchSize (helpers), size) << helpers << " helpers";

    // Half the batch's duration, kept between 50 and 2000 ms: 1000 gives 500, 3999 gives 1999 by
    // integer division, and 9000 gives 2000.
    const std::pair<int, int> pauses[] = { { 0, 50 }, { 30, 50 }, { 99, 50 }, { 100, 50 }, { 101, 50 },
                                           { 1000, 500 }, { 3999, 1999 }, { 4000, 2000 }, { 9000, 2000 } };

    for (const auto& [duration, pause] : pauses)
        EXPECT_EQ (tesk::listBatchPauseMs (duration), pause) << duration << " ms batch";

    struct Row { int handled; bool stopped; bool continues; };
    // Each row is { handled, stopped }: the chain ends only when an unstopped batch handled
    // nothing, and a stopped batch always continues.
    const Row ends[] = { { 0, false, false }, { 1, false, true }, { 8, false, true },
                         { 0, true, true },   { 3, true, true } };

    for (const auto& row : ends)
        EXPECT_EQ (tesk::listChainContinues ({ row.handled, row.stopped }), row.continues)
            << row.handled << " handled, stopped " << row.stopped;
}

//==============================================================================
TEST (PluginList, PublishedSortedAndVersionedByEntries)
{
    // Publication is checked against a hand-filled cache. The list version rises only when the
    // offered entries change, and publishing never catalogues.
    tesk::test::setUpCatalogue (0);
    tesk::test::LogCapture log;

    const auto inside = tesk::test::makeTempFolder ("inside");
    const auto outside = tesk::test::makeTempFolder ("outside");
    const auto in  = [&] (const juce::String& name) { return inside.getChildFile (name).getFullPathName(); };
    const auto out = [&] (const juce::String& name) { return outside.getChildFile (name).getFullPathName(); };

    tesk::scan::quarantineFile().getParentDirectory().createDirectory();
    // The quarantine is written before the cache entries, so the Jailed bundle is excluded from
    // the start.
    tesk::scan::quarantineFile().replaceWithText (in ("Jailed.vst3") + "\r\n");

    putInCache (in ("Gain.vst3"),      { makeType (in ("Gain.vst3"), "gain", "zoo Audio") });
    putInCache (in ("Delay.vst3"),     { makeType (in ("Delay.vst3"), "Delay", "Other Labs") });
    // One bundle with two effects and an instrument: both effects are listed and the instrument is
    // not.
    putInCache (in ("Multi.vst3"),     { makeType (in ("Multi.vst3"), "Twin", "Multi Corp"),
                                         makeType (in ("Multi.vst3"), "one", "Multi Corp"),
                                         makeType (in ("Multi.vst3"), "Keys", "Multi Corp", "Instrument") });
    putInCache (in ("Jailed.vst3"),    { makeType (in ("Jailed.vst3"), "Jailed") });
    putInCache (in ("WaveShell-Zoo.vst3"), { makeType (in ("WaveShell-Zoo.vst3"), "Shell") });
    putInCache (in ("Tesk.vst3"),      { makeType (in ("Tesk.vst3"), "Tesk") });
    putInCache (in ("Other.vst3"),     { makeType (in ("Other.vst3"), "QUILLOW") });
    // A bundle catalogued with no types adds nothing.
    putInCache (in ("Empty.vst3"),     {});
    putInCache (out ("Far.vst3"),      { makeType (out ("Far.vst3"), "Far", "Far Away") });

    TeskProcessor processor;

    // No folders at all: nothing is offered and the empty list is the one already published.
    useOnlyFolders ({});
    processor.publishPluginList();
    // An empty result equals the empty list already held, so the version stays at 0.
    EXPECT_EQ (processor.getPluginListInfo().listVersion, 0);
    EXPECT_TRUE (processor.getPluginList().isEmpty());

    useOnlyFolders ({ inside.getFullPathName() });
    processor.publishPluginList();

    // "Multi Corp" comes before "Other Labs" and "zoo Audio" ignoring case, and within Multi Corp
    // "one" comes before "Twin".
    const juce::StringArray expected { "Multi Corp/one", "Multi Corp/Twin", "Other Labs/Delay", "zoo Audio/gain" };
    EXPECT_EQ (namesOf (processor.getPluginList()), expected);

    auto info = processor.getPluginListInfo();
    EXPECT_EQ (info.listVersion, 1);
    EXPECT_EQ (info.count, 4);
    EXPECT_FALSE (info.listCataloguing);

    // The same entries again, then the same plug-ins under new names: no new version, and
    // the published descriptions stay as they were.
    processor.publishPluginList();
    putInCache (in ("Gain.vst3"), { makeType (in ("Gain.vst3"), "gain", "zoo Audio") });
    {
        tesk::scan::LockedEnumerationCache cache;
        // The cache was loaded by the earlier putInCache calls, so it is edited in place here.
        auto& type = cache.enumerationCache()[in ("Delay.vst3").toStdString()].types.getReference (0);
        type.manufacturerName = "Renamed Labs";
    }
    processor.publishPluginList();
    EXPECT_EQ (processor.getPluginListInfo().listVersion, 1);
    // Renaming a maker leaves the entries the same, so version 1 and the old descriptions are
    // kept.
    EXPECT_EQ (namesOf (processor.getPluginList()), expected);

    // A newly catalogued bundle joins: one new version.
    putInCache (in ("Chorus.vst3"), { makeType (in ("Chorus.vst3"), "Chorus", "ACME") });
    processor.publishPluginList();
    EXPECT_EQ (processor.getPluginListInfo().listVersion, 2);
    // ACME sorts first, so the new Chorus leads the list of five.
    EXPECT_EQ (processor.getPluginList().getFirst().name, "Chorus");
    EXPECT_EQ (processor.getPluginListInfo().count, 5);

    // The folders change: what left and what came in, each publication one version.
    useOnlyFolders ({ outside.getFullPathName() });
    processor.publishPluginList();
    EXPECT_EQ (processor.getPluginListInfo().listVersion, 3);
    EXPECT_EQ (namesOf (processor.getPluginList()), juce::StringArray ("Far Away/Far"));

    // A folder that does not exist offers nothing, and that emptying is one more version.
    useOnlyFolders ({ outside.getChildFile ("gone").getFullPathName() });
    processor.publishPluginList();
    EXPECT_EQ (processor.getPluginListInfo().listVersion, 4);
    EXPECT_TRUE (processor.getPluginList().isEmpty());

    // Publishing alone never catalogues nor logs.
    EXPECT_EQ (tesk::test::countLinesStarting (log, "list:"), 0);
}

TEST (PluginList, AnOlderViewOfTheCacheNeverReplacesANewerOne)
{
    // The job thread and the message thread both publish. One that read the cache before a
    // bundle was catalogued must not, by reaching the list last, take that bundle out again.
    tesk::test::setUpCatalogue (0);
    const auto inside = tesk::test::makeTempFolder ("inside");
    const auto in = [&] (const juce::String& name) { return inside.getChildFile (name).getFullPathName(); };

    putInCache (in ("Gain.vst3"), { makeType (in ("Gain.vst3"), "Gain", "zoo Audio") });
    useOnlyFolders ({ inside.getFullPathName() });

    TeskProcessor processor;
    std::thread late;

    {
        // Holding the list lock makes the late thread's publish read the cache and then block
        // before it can change the list.
        const juce::ScopedLock ll (TeskProcessorTestAccess::pluginListLock (processor));
        late = std::thread ([&] { processor.publishPluginList(); });

        // Time for the thread to read the cache and wait for the list. Should it be slower,
        // it reads the newer cache and the case passes without showing anything.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        putInCache (in ("Chorus.vst3"), { makeType (in ("Chorus.vst3"), "Chorus", "ACME") });
        // JUCE critical sections are re-entrant, so this publish, on the thread holding the lock,
        // installs the newer view at once.
        processor.publishPluginList();
    }

    late.join();

    // Once released, the late publish holds an older view with Gain alone; it must not remove
    // Chorus.
    EXPECT_EQ (namesOf (processor.getPluginList()), juce::StringArray ({ "ACME/Chorus", "zoo Audio/Gain" }));
}

TEST (PluginList, ARequestWhileTheLastBatchEndsGetsABatchOfItsOwn)
{
    // A folder change or a rescan asks for the list while the chain's last batch has walked
    // the folders but not yet ended. The chain still counts as running then, so without one
    // more batch the folders the request was about would not be catalogued at all.
    tesk::test::setUpCatalogue (0);
    tesk::test::LogCapture log;
    useOnlyFolders ({ tesk::test::makeTempFolder ("empty").getFullPathName() });

    TeskProcessor processor;

    {
        // The batch finds nothing to do and then waits here to publish; the second request
        // comes once it has begun.
        const juce::ScopedLock ll (TeskProcessorTestAccess::pluginListLock (processor));
        // Starts a batch, which then blocks on the held list lock when it comes to publish.
        processor.requestPluginList();

        // Polls for up to 2000 × 10 ms = 20 s until the first request's flag is cleared, which
        // means the batch has taken that request up and begun.
        for (int i = 0; i < 2000 && TeskProcessorTestAccess::listAskedAgain (processor); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        ASSERT_FALSE (TeskProcessorTestAccess::listAskedAgain (processor));
        // This request arrives while the batch is blocked, so it must get a batch of its own.
        processor.requestPluginList();
    }

    // Two completion lines, one for each batch.
    ASSERT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete", 2, 20000));
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return ! processor.getPluginListInfo().listCataloguing; }, 20000));
}

TEST (PluginList, BatchChainOverHelpersEndsComplete)
{
    tesk::test::setUpCatalogue (2);
    tesk::test::LogCapture log;

    const auto probe = tesk::test::makeTempFolder ("probe").getChildFile ("opens.txt");
    // The zoo bundles write the id of each process that opens them to this file, which is read
    // back below as process ids.
    tesk::test::ScopedEnv probeEnv ("ZOO_PROBE_FILE", probe.getFullPathName());

    const auto folder = tesk::test::makeTempFolder ("zoo");
    // Seven bundles give three listed effects: the synth is an instrument, Quillow is excluded by
    // name, the WaveShell is blacklisted, and Zoo Crash ends up quarantined.
    const auto bundles = tesk::test::copyZooBundles ({ "Zoo Gain", "Zoo Delay", "Zoo Mono Filter", "Zoo Synth",
                                                       "Zoo Crash", "WaveShell-Zoo", "Quillow" }, folder);

    juce::Array<int> helperIds;

    {
        TeskProcessor processor;
        processor.setScanFolders ({ folder.getFullPathName() }, false);
        // Setting the folders starts cataloguing at once.
        EXPECT_TRUE (processor.getPluginListInfo().listCataloguing);

        ASSERT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete", 1, 120000));

        // Every bundle the walk offered was opened or, for the one that kills its helper
        // twice, quarantined; the instrument, the product's own bundle and the blacklisted
        // one are not listed.
        const juce::StringArray expected { "Mono Works/Zoo Mono Filter", "Other Labs/Zoo Delay", "Zoo Audio/Zoo Gain" };
        EXPECT_EQ (namesOf (processor.getPluginList()), expected);
        EXPECT_EQ (tesk::test::countLines (log, "list: catalogue complete - 3 plug-in(s)"), 1);
        EXPECT_TRUE (tesk::scan::isQuarantinedBundle (folder.getChildFile ("Zoo Crash.vst3").getFullPathName()));

        const auto info = processor.getPluginListInfo();
        EXPECT_FALSE (info.listCataloguing);
        EXPECT_EQ (info.listRemaining, 0);
        EXPECT_EQ (info.count, 3);
        EXPECT_GE (info.listVersion, 1);

        // Opened in helpers only, never in this process.
        helperIds = tesk::test::readProbeFile (probe);
        EXPECT_FALSE (helperIds.isEmpty());
        // None of the recorded openers is this test's own process.
        EXPECT_FALSE (helperIds.contains ((int) ::getpid()));

        // A second request finds the catalogue complete: one more batch, one more line.
        processor.requestPluginList();
        ASSERT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete", 2, 60000));
        EXPECT_EQ (tesk::test::countLines (log, "list: catalogue complete - 3 plug-in(s)"), 2);
    }

    // The last processor took its helpers with it.
    for (const auto pid : helperIds)
        EXPECT_TRUE (tesk::test::runMessageLoopUntil ([pid] { return ! tesk::scan::isProcessRunning (pid); }, 10000))
            << "helper " << pid;
}

TEST (PluginList, ChainCutShortByTheProcessorGoingNeverReportsComplete)
{
    tesk::test::setUpCatalogue (0);
    tesk::test::LogCapture log;

    const auto folder = tesk::test::makeTempFolder ("copies");
    // Forty bundles, enough that the chain is still running after a few batches.
    tesk::test::makeRenamedCopies (folder, 40);

    auto processor = std::make_unique<TeskProcessor>();
    processor->setScanFolders ({ folder.getFullPathName() }, false);

    // Opened here, on this thread, one bundle per batch: wait until a few batches went by.
    ASSERT_TRUE (tesk::test::waitForLines (log, "cache: catalogued 1 new bundle(s)", 3, 60000));
    EXPECT_TRUE (processor->getPluginListInfo().listCataloguing);

    // Destroying the processor in mid-chain stops the chain; the 500 ms that follow let any late
    // message arrive.
    processor.reset();
    tesk::test::runMessageLoopFor (500);

    EXPECT_EQ (tesk::test::countLinesStarting (log, "list: catalogue complete"), 0);

    juce::VST3PluginFormat format;
    // A fresh VST3 format still finds bundles left uncatalogued, so the chain really was cut
    // short.
    EXPECT_GT (tesk::scan::uncataloguedBundleCount (format), 0);
}
