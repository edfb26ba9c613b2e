// Opening bundles in helper processes: the catalogue's side of the pipe, with real helpers and
// the stand-in bundles that crash, hang, flood, throw or behave.

#include "ScannerTestSupport.h"
#include "catalogue/BackgroundCataloguing.h"
#include "catalogue/BundleEnumeration.h"
#include "catalogue/CandidateBundles.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/HelperProgram.h"
#include "catalogue/HelperWorkers.h"
#include "catalogue/InFlightMarker.h"
#include "catalogue/Quarantine.h"
#include "catalogue/RecordFiles.h"
#include "catalogue/ScanFolders.h"
#include "core/UserFiles.h"
#include "catalogue/HelperProtocol.h"
#include "catalogue/LaunchedChild.h"
#include "support/ChildProgram.h"
#include "support/ZooBundles.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    using tesk::scan::EnumerationStatus;

    // This process's id as text, compared with the ids OpenLog records for each opening. An
    // opening in this process shows this id; an opening in a helper shows another.
    const auto ourPid = juce::String ((int) ::getpid());

    struct HelperTest : tesk::test::HelperFixture
    {
        // Opens through the cache with no stop test; whether the answer came from the cache is
        // dropped.
        juce::Array<juce::PluginDescription> open (const juce::File& bundle, int workerIndex = 0)
        {
            bool fromCache = false;
            return tesk::scan::enumerateBundleCached (bundle.getFullPathName(), fromCache, {}, workerIndex);
        }

        // Looks the bundle up by its full path in the shared enumeration cache.
        bool isCached (const juce::File& bundle)
        {
            tesk::scan::LockedEnumerationCache cache;
            return cache.enumerationCache().count (bundle.getFullPathName().toStdString()) > 0;
        }

        tesk::test::LogCapture log;
        tesk::test::OpenLog opens;
    };

    // Every process whose parent is this test process, running or waiting to be reaped.
    juce::StringArray childProcessesOfThisTest()
    {
        juce::StringArray children;

        // Walks each directory under /proc. An entry whose stat cannot be read loads as empty and
        // fails the size test.
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            // The command name in stat sits in parentheses and may hold blanks or ')'. Fields are
            // therefore taken after the last ')': field 0 is the state and field 1 the parent's
            // id. Zombies keep their entry, so children not yet reaped are listed too.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            if (fields.size() > 1 && fields[1] == ourPid)
                children.add (entry.getFile().getFileName());
        }

        return children;
    }

    juce::String helperStrikeLine (const juce::File& bundle)
    {
        // The exact line logged when a helper dies inside this bundle: the first strike.
        return "scan: opening \"" + bundle.getFullPathName() + "\" killed the scanner. Noted, not blocked - a DAW "
               "quitting mid-scan looks the same from here. Once more and it is quarantined.";
    }
}

TEST (HelperCount, HalfTheProcessorsAtMostFour)
{
    // Half the processors, rounded down, at least 1 and at most 4: 3 gives 1, 9 gives 4, and so
    // does 64.
    const std::pair<int, int> cases[] = { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 5, 2 },
                                          { 6, 3 }, { 7, 3 }, { 8, 4 }, { 9, 4 }, { 64, 4 } };

    for (const auto& [cpus, helpers] : cases)
        EXPECT_EQ (tesk::scan::helperCountFor (cpus), helpers) << cpus << " processors";
}

TEST (ScanTimeout, LenientAndClamped)
{
    struct Case { const char* value; bool set; int expected; };
    // An unset value gives 60000. A set value is read from its leading digits and held between
    // 5000 and 600000. Empty, unreadable, negative and 1000 all give 5000, and "12000ms" gives
    // 12000.
    const Case cases[] = { { "", false, 60000 }, { "", true, 5000 },        { "1000", true, 5000 },
                           { "soon", true, 5000 }, { "7500", true, 7500 },  { "900000", true, 600000 },
                           { "-3", true, 5000 },  { "12000ms", true, 12000 } };

    for (const auto& c : cases)
        EXPECT_EQ (tesk::scan::scanTimeoutFrom (c.value, c.set), c.expected) << c.value << " set=" << c.set;
}

TEST_F (HelperTest, ShuttingDownHelpersThatWereNeverAskedForStartsNothing)
{
    // What the last Tesk of a process does when a host only created it to read its description.
    tesk::scan::shutdownWorkers();
    // A second call must be just as harmless: with no helpers it logs nothing and leaves no child
    // process.
    tesk::scan::shutdownWorkers();

    EXPECT_FALSE (log.contains ("scan: ")) << log.text();
    EXPECT_TRUE (childProcessesOfThisTest().isEmpty());

    // Asked for later, they come as usual.
    EXPECT_EQ (tesk::scan::workerCount(), 1);
    // The first workerCount call starts the helpers and logs how many.
    EXPECT_TRUE (log.contains ("scan: opening bundles in 1 helper process(es)"));
}

TEST_F (HelperTest, GoodBundlesOpenInOneReusedHelper)
{
    const auto folder = tesk::test::makeTempFolder ("good");
    const auto first = tesk::test::copyOfBundle ("Quiet", folder, "First");
    const auto second = tesk::test::copyOfBundle ("Quiet", folder, "Second");

    // Asking for the count starts the pool and logs the helper program's path.
    ASSERT_EQ (tesk::scan::workerCount(), 1);
    EXPECT_TRUE (log.contains ("scan: opening bundles in 1 helper process(es) - " + tesk::test::scannerProgram().getFullPathName()));

    EXPECT_TRUE (open (first).isEmpty());
    // The helper id is the same before and after the second bundle, so the helper was reused, not
    // restarted.
    const auto helperPid = tesk::scan::helperProcessId (0);
    EXPECT_TRUE (open (second).isEmpty());
    EXPECT_EQ (tesk::scan::helperProcessId (0), helperPid);

    // One recorded opening per bundle, both in the same process and neither in this one.
    const auto ids = opens.processIds();
    ASSERT_EQ (ids.size(), 2);
    EXPECT_NE (ids[0], ourPid);
    EXPECT_EQ (ids[0], ids[1]);

    EXPECT_TRUE (log.contains ("scan: opened First.vst3 -> 0 type(s)"));
    EXPECT_TRUE (isCached (first));
    EXPECT_TRUE (isCached (second));

    // Answered from the cache now, without a helper.
    bool fromCache = false;
    // The second request for First is served from the cache, so no new opening is recorded.
    tesk::scan::enumerateBundleCached (first.getFullPathName(), fromCache, {}, 0);
    EXPECT_TRUE (fromCache);
    EXPECT_EQ (opens.processIds().size(), 2);
}

TEST_F (HelperTest, CrashingBundleIsStruckThenQuarantined)
{
    const auto crashing = tesk::test::testBundle ("Crash");

    EXPECT_TRUE (open (crashing).isEmpty());
    EXPECT_TRUE (log.contains (helperStrikeLine (crashing)));
    // The strikes file holds one CRLF-ended line per struck bundle.
    EXPECT_EQ (tesk::scan::strikesFile().loadFileAsString(), crashing.getFullPathName() + "\r\n");
    // A bundle that killed its helper leaves no cache entry.
    EXPECT_FALSE (isCached (crashing));

    // The second crash moves the bundle from struck to quarantined.
    EXPECT_TRUE (open (crashing).isEmpty());
    EXPECT_TRUE (tesk::scan::isQuarantinedBundle (crashing.getFullPathName()));
    EXPECT_TRUE (log.contains ("scan: QUARANTINED \"" + crashing.getFullPathName() + "\" - the second time opening it "
                               "killed the scanner."));

    // Never opened again; the helper that is started next serves other bundles.
    EXPECT_TRUE (open (crashing).isEmpty());
    // Still only two openings, one per crash.
    EXPECT_EQ (opens.processIds().size(), 2);

    // A later bundle is still opened, and not in this process.
    open (tesk::test::testBundle ("Quiet"));
    EXPECT_EQ (opens.processIds().size(), 3);
    EXPECT_NE (opens.processIds()[2], ourPid);
}

TEST_F (HelperTest, HangingBundleIsKilledAtTheTimeOutAndItsHelperGoes)
{
    // 5000 ms is the lowest time-out allowed, which keeps the test short; the log shows it as 5s.
    tesk::test::ScopedEnv timeout ("TESK_SCAN_TIMEOUT_MS", juce::String ("5000"));
    const auto hanging = tesk::test::testBundle ("Hang");

    EXPECT_TRUE (open (hanging).isEmpty());
    EXPECT_TRUE (log.contains ("scan: the helper did not answer for TeskHangTest.vst3 within 5s - killing it"));
    EXPECT_TRUE (log.contains ("scan: helper killed; the next bundle starts a fresh one"));
    EXPECT_TRUE (log.contains (helperStrikeLine (hanging)));

    const auto hungPid = opens.processIds()[0].getIntValue();
    // The killed helper must actually end, checked by polling while the message loop runs.
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return ! tesk::scan::isProcessRunning (hungPid); }, 5000));

    open (tesk::test::testBundle ("Quiet"));
    const auto ids = opens.processIds();
    ASSERT_EQ (ids.size(), 2);
    // The next bundle gets a new helper process, not the one that was killed.
    EXPECT_NE (ids[1], ids[0]);
    EXPECT_NE (ids[1], ourPid);
}

TEST_F (HelperTest, FloodingBundleIsCataloguedWithoutAStrike)
{
    const auto flooding = tesk::test::testBundle ("Flood");

    // A bundle that floods its output is still answered and stored, with no strike.
    open (flooding);
    EXPECT_TRUE (isCached (flooding));
    EXPECT_FALSE (tesk::scan::strikesFile().exists());
    EXPECT_TRUE (log.contains ("scan: opened TeskFloodTest.vst3 -> 0 type(s)"));
}

TEST_F (HelperTest, BundleThatThrowsCostsItsHelperAtOnce)
{
    // The default answer time-out is a minute: the loss must be seen long before that.
    const auto started = juce::Time::getMillisecondCounter();
    // A throwing bundle ends its helper's answer at once instead of waiting out the time-out.
    EXPECT_TRUE (open (tesk::test::testBundle ("Throw")).isEmpty());
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 30000u);
    EXPECT_TRUE (log.contains (helperStrikeLine (tesk::test::testBundle ("Throw"))));
}

TEST_F (HelperTest, HelperThatDiedIdleIsReplacedNotBypassed)
{
    const auto folder = tesk::test::makeTempFolder ("idle");
    open (tesk::test::copyOfBundle ("Quiet", folder, "Before"));
    const auto firstPid = tesk::scan::helperProcessId (0);
    ASSERT_GT (firstPid, 0);

    ::kill (firstPid, SIGKILL);
    // Waits until the killed helper is gone, so the next request meets a dead helper and not a
    // dying one.
    ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return ! tesk::scan::isProcessRunning (firstPid); }, 5000));

    const auto after = tesk::test::copyOfBundle ("Quiet", folder, "After");
    open (after);

    const auto ids = opens.processIds();
    ASSERT_EQ (ids.size(), 2);
    EXPECT_NE (ids[1], ourPid);
    EXPECT_NE (ids[1], ids[0]);
    // There is no "scan: loaded" line, so the bundle was not opened in this process as a fallback.
    // A helper that died idle also costs no strike.
    EXPECT_FALSE (log.contains ("scan: loaded"));
    EXPECT_FALSE (tesk::scan::strikesFile().exists());
    EXPECT_TRUE (isCached (after));
}

TEST_F (HelperTest, WithoutAHelperProgramBundlesOpenHere)
{
    // An empty executable leaves no helper program to start.
    tesk::scan::setHelperExecutableForTesting ({});

    EXPECT_EQ (tesk::scan::workerCount(), 0);
    EXPECT_EQ (tesk::scan::workerCount(), 0);
    // Asked twice, the missing-helper line still appears once: its first and last positions
    // coincide.
    EXPECT_EQ (log.text().indexOf ("scan: no helper process found next to the plug-in"),
               log.text().lastIndexOf ("scan: no helper process found next to the plug-in"));
    EXPECT_TRUE (log.contains ("scan: no helper process found next to the plug-in - bundles will be opened in this process, "
                               "which is slower and holds the interface while it happens"));
    // Asking a helper slot directly reports unavailable rather than opening the bundle.
    EXPECT_EQ (tesk::scan::enumerateBundle (0, tesk::test::testBundle ("Quiet").getFullPathName(), 5000, {}).status,
               EnumerationStatus::unavailable);

    const auto quiet = tesk::test::testBundle ("Quiet");

    // From another thread the opening still happens on the message thread, behind the marker.
    std::atomic<bool> done { false };
    // The caller thread blocks while this thread runs the message loop that performs the opening.
    std::thread caller ([&] { open (quiet); done = true; });
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return done.load(); }, 30000));
    caller.join();

    // Exactly one opening, and it ran in this process.
    EXPECT_EQ (opens.processIds(), juce::StringArray (ourPid));
    EXPECT_TRUE (log.contains ("scan: loaded TeskQuietTest.vst3 -> 0 type(s)"));
    // The in-flight marker is gone once the in-process opening ends.
    EXPECT_FALSE (tesk::scan::inFlightMarkerFile().exists());
    EXPECT_TRUE (isCached (quiet));
}

TEST_F (HelperTest, QuittingDuringARequestCancelsItWithoutAStrike)
{
    const auto hanging = tesk::test::testBundle ("Hang");
    std::atomic<bool> returned { false };
    juce::Array<juce::PluginDescription> result;

    std::thread worker ([&]
    {
        bool fromCache = false;
        result = tesk::scan::enumerateBundleCached (hanging.getFullPathName(), fromCache, {}, 0);
        returned = true;
    });

    // Wait until the helper is inside the bundle.
    ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return opens.processIds().size() == 1; }, 30000));
    // The helper's id is taken from its recorded opening, so its end can be checked later.
    const auto helperPid = opens.processIds()[0].getIntValue();

    // Shuts the helpers down while one sits in the hanging bundle; the waiting request must be
    // released.
    tesk::scan::shutdownWorkers();

    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return returned.load(); }, 10000));
    worker.join();

    // The cancelled request returns empty, with no strike, no fallback opening and nothing cached.
    // Its helper then ends.
    EXPECT_TRUE (result.isEmpty());
    EXPECT_FALSE (tesk::scan::strikesFile().exists());
    EXPECT_FALSE (log.contains ("killed the scanner"));
    EXPECT_FALSE (log.contains ("scan: loaded"));
    EXPECT_FALSE (isCached (hanging));
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return ! tesk::scan::isProcessRunning (helperPid); }, 5000));
}

TEST_F (HelperTest, BatchSpreadsOverFourHelpersAndSavesOnce)
{
    // Four helpers, however many processors this machine has.
    tesk::scan::setHelperCountForTesting (4);

    const auto folder = tesk::test::makeTempFolder ("batch");

    for (int i = 0; i < 10; ++i)
        tesk::test::copyOfBundle ("Quiet", folder, "Bundle" + juce::String (i));

    // Scans only this folder, so the uncatalogued count is exactly the ten copies.
    tesk::scan::Folders folders;
    folders.useDefaults = false;
    folders.folders.add (folder.getFullPathName());
    tesk::scan::replaceScanFolders (folders);

    juce::VST3PluginFormat format;
    EXPECT_EQ (tesk::scan::uncataloguedBundleCount (format), 10);

    // Stopped before it began: nothing opened, nothing saved, and said so.
    const auto stopped = tesk::scan::warmEnumerationCache (format, 8, [] { return true; });
    // handled counts the bundles catalogued in the pass; stopped says the stop test ended it.
    EXPECT_EQ (stopped.handled, 0);
    EXPECT_TRUE (stopped.stopped);
    EXPECT_FALSE (pluginCacheFile().exists());
    EXPECT_TRUE (opens.processIds().isEmpty());

    // A pass of up to 8 bundles catalogues 8 of the 10 and saves the cache file.
    const auto batch = tesk::scan::warmEnumerationCache (format, 8, {});
    EXPECT_EQ (batch.handled, 8);
    EXPECT_FALSE (batch.stopped);
    EXPECT_TRUE (pluginCacheFile().existsAsFile());
    // The first "catalogued 8" line is also the last "cache: catalogued" line, so the pass logged
    // its summary once.
    EXPECT_EQ (log.messages().joinIntoString ("\n").indexOf ("cache: catalogued 8 new bundle(s) in the background"),
               log.messages().joinIntoString ("\n").lastIndexOf ("cache: catalogued"));

    // Eight openings spread over exactly four helper processes, none of them this one.
    auto ids = opens.processIds();
    EXPECT_EQ (ids.size(), 8);
    ids.removeDuplicates (false);
    EXPECT_EQ (ids.size(), 4);
    EXPECT_FALSE (ids.contains (ourPid));

    EXPECT_EQ (tesk::scan::uncataloguedBundleCount (format), 2);

    // The next pass takes the remaining two.
    const auto rest = tesk::scan::warmEnumerationCache (format, 8, {});
    EXPECT_EQ (rest.handled, 2);

    // Nothing left: not stopped, simply done.
    const auto done = tesk::scan::warmEnumerationCache (format, 8, {});
    EXPECT_EQ (done.handled, 0);
    EXPECT_FALSE (done.stopped);
}

TEST_F (HelperTest, StopTestKeepsAnswersOutOfTheCache)
{
    const auto quiet = tesk::test::testBundle ("Quiet");
    bool fromCache = false;

    // Answered by a helper, but the caller stopped meanwhile: returned, not stored.
    tesk::scan::enumerateBundleCached (quiet.getFullPathName(), fromCache, [] { return true; }, 0);
    // The helper did answer, so one opening is recorded. Nothing is stored, because the stop test
    // already said stop.
    EXPECT_EQ (opens.processIds().size(), 1);
    EXPECT_FALSE (isCached (quiet));

    // Waiting for the message thread, which is busy here: the caller gives up and stores
    // nothing; the opening still runs later and clears its marker.
    std::atomic<bool> stop { false }, returned { false };
    // Worker index -1 waits on the message thread. That thread is sleeping below, so the caller
    // can only leave through its stop test.
    std::thread caller ([&]
    {
        bool cached = false;
        tesk::scan::enumerateBundleCached (quiet.getFullPathName(), cached, [&] { return stop.load(); }, -1);
        returned = true;
    });

    // While this thread sleeps, the message thread cannot run the opening, so the caller must
    // still be waiting after 300 ms.
    juce::Thread::sleep (300);
    EXPECT_FALSE (returned);
    stop = true;
    caller.join();

    // Once the loop runs, the queued opening happens anyway, clears its marker and leaves the
    // cache alone.
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return log.contains ("scan: loaded TeskQuietTest.vst3"); }, 10000));
    EXPECT_FALSE (tesk::scan::inFlightMarkerFile().exists());
    EXPECT_FALSE (isCached (quiet));
}

TEST_F (HelperTest, HelperThatCannotStartCostsAtMostTheGreetingWaitAndBundlesOpenHere)
{
    // A failed start once cost 35 s (the framework's start message and kill message each
    // waited 15 s on a pipe nobody opened); the greeting wait is 5 s, and the bound leaves room
    // for a busy machine. Every bundle tries again.
    constexpr juce::uint32 boundMs = 15000;

    // Four ways a helper can fail: it exits at once, never opens its pipes, opens them and stays
    // silent, or cannot be executed.
    struct Case { const char* name; const char* script; bool executable; };
    const Case cases[] = {
        { "exits at once",            "#!/bin/sh\nexit 3\n", true },
        { "never takes its pipe",     "#!/bin/sh\nexec sleep 30\n", true },
        { "takes its pipe, silent",   "#!/bin/bash\npipe=/tmp/${1#--teskscan:}\nexec 3<>\"${pipe}_in\" 4<>\"${pipe}_out\"\nsleep 30\n", true },
        { "cannot be run",            "#!/bin/sh\nexit 0\n", false },
    };

    const auto folder = tesk::test::makeTempFolder ("bundles");
    int bundles = 0;

    for (const auto& c : cases)
    {
        // Each case gets its own fake program in a new folder. Its failure line names its own
        // path, so the count below counts only this case.
        const auto fake = tesk::test::makeTempFolder ("fake").getChildFile ("TeskScanner");
        fake.replaceWithText (c.script, false, false, "\n");
        fake.setExecutePermission (c.executable);
        tesk::scan::setHelperExecutableForTesting (fake);

        const auto failure = "scan: could not start the helper at " + fake.getFullPathName()
                           + " - falling back to opening bundles in this process";

        // Two bundles per case. Each one tries to start the helper again and falls back, so each
        // must stay within the bound, be cached and be opened here.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const auto started = juce::Time::getMillisecondCounter();
            const auto bundle = tesk::test::copyOfBundle ("Quiet", folder, "Bundle" + juce::String (++bundles));
            open (bundle);

            EXPECT_LT (juce::Time::getMillisecondCounter() - started, boundMs) << c.name;
            EXPECT_TRUE (isCached (bundle)) << c.name;
            // bundles counts openings across all cases, one per bundle, so bundles - 1 is this
            // bundle's opening.
            EXPECT_EQ (opens.processIds()[bundles - 1], ourPid) << c.name;
        }

        int failures = 0;

        for (const auto& line : log.messages())
            failures += line.contains (failure) ? 1 : 0;

        // One failure line per attempt: a failed start is not remembered between bundles.
        EXPECT_EQ (failures, 2) << c.name;

        // Nothing that failed to start is left to run on, or to linger as a zombie.
        EXPECT_TRUE (tesk::test::runMessageLoopUntil ([] { return childProcessesOfThisTest().isEmpty(); }, 5000))
            << c.name << ": " << childProcessesOfThisTest().joinIntoString (" ");
    }
}

TEST_F (HelperTest, QuittingWhileAHelperStartsIsPrompt)
{
    // A program that never takes its pipe: its start waits for a greeting that never comes.
    const auto fake = tesk::test::makeTempFolder ("fake").getChildFile ("TeskScanner");
    // exec makes sleep the child itself, so the child is one process.
    fake.replaceWithText ("#!/bin/sh\nexec sleep 30\n", false, false, "\n");
    fake.setExecutePermission (true);
    tesk::scan::setHelperExecutableForTesting (fake);
    const auto quiet = tesk::test::testBundle ("Quiet").getFullPathName();

    // Two ways to end the wait: the request's own cancellation, or shutting down every helper.
    for (const bool lastProcessorGoes : { false, true })
    {
        tesk::Cancellation requester;
        tesk::scan::EnumerationResult result;
        std::atomic<bool> returned { false };
        std::thread caller ([&] { result = tesk::scan::enumerateBundle (0, quiet, 60000, requester); returned = true; });

        // The fake has started once this process has a child.
        ASSERT_TRUE (tesk::test::runMessageLoopUntil ([] { return ! childProcessesOfThisTest().isEmpty(); }, 10000));

        if (lastProcessorGoes)
            tesk::scan::shutdownWorkers();
        else
            requester.cancel();

        // Within a wait step or two; the bound only catches a start that ignores the request.
        EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return returned.load(); }, 3000)) << lastProcessorGoes;
        // The caller has returned by now, or the test has already failed on the bound.
        caller.join();

        // Either way the result is cancelled and the child goes. No start failure is logged for a
        // start that was called off.
        EXPECT_EQ (result.status, EnumerationStatus::cancelled) << lastProcessorGoes;
        EXPECT_TRUE (tesk::test::runMessageLoopUntil ([] { return childProcessesOfThisTest().isEmpty(); }, 5000))
            << childProcessesOfThisTest().joinIntoString (" ");
    }

    EXPECT_FALSE (log.contains ("could not start")) << log.text();
}

TEST_F (HelperTest, ABundleThatThrowsWhenOpenedHereIsStruckAndItsCallerGoesOn)
{
    // No helper program, so bundles open in this process.
    tesk::scan::setHelperExecutableForTesting ({});
    const auto throwing = tesk::test::testBundle ("Throw");
    const auto path = throwing.getFullPathName();

    // Waited for from another thread: the waiter is woken, nothing is kept for the bundle.
    std::atomic<bool> done { false };
    // Filled in by the caller thread and read only after the join.
    juce::Array<juce::PluginDescription> types;
    std::thread caller ([&] { types = open (throwing); done = true; });
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return done.load(); }, 30000));
    caller.join();

    EXPECT_TRUE (types.isEmpty());
    EXPECT_FALSE (tesk::scan::inFlightMarkerFile().exists());
    EXPECT_FALSE (isCached (throwing));
    EXPECT_FALSE (log.contains ("scan: loaded TeskThrowTest.vst3"));
    EXPECT_TRUE (log.contains ("scan: opening \"" + path + "\" in this process threw. Noted, not blocked. "
                               "Once more and it is quarantined.")) << log.text();
    // One strike, stored as one CRLF-ended line.
    EXPECT_EQ (tesk::scan::strikesFile().loadFileAsString(), path + "\r\n");

    // Once more, on the message thread itself: the second strike quarantines it.
    EXPECT_TRUE (open (throwing).isEmpty());
    EXPECT_FALSE (tesk::scan::inFlightMarkerFile().exists());
    EXPECT_TRUE (tesk::scan::isQuarantinedBundle (path));
    EXPECT_TRUE (log.contains ("scan: QUARANTINED \"" + path + "\" - the second time opening it in this process threw."));
    // Both openings ran in this process.
    EXPECT_EQ (opens.processIds(), juce::StringArray (ourPid, ourPid));
}

TEST (HelperLifetime, HelperStuckInABundleDiesWithItsHost)
{
    tesk::test::OpenLog opens;
    juce::ChildProcess host;
    // The catalogue host is told to open the hanging bundle through the scanner helper. Its output
    // is not read.
    ASSERT_TRUE (host.start (juce::StringArray { TESK_CATALOGUE_HOST, "--helper", tesk::test::scannerProgram().getFullPathName(),
                                                 tesk::test::testBundle ("Hang").getFullPathName() },
                             0));

    ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return opens.processIds().size() == 1; }, 30000));
    // The helper is the process that recorded the opening.
    const auto helperPid = opens.processIds()[0].getIntValue();
    EXPECT_TRUE (tesk::scan::isProcessRunning (helperPid));

    // The host goes without a word, as a crashing or force-quit Tesk does.
    host.kill();
    // The helper must notice that its host is gone and end within ten seconds.
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return ! tesk::scan::isProcessRunning (helperPid); }, 10000));
}

TEST_F (HelperTest, AClosingRequesterEndsOnlyItsOwnRequestAndHelper)
{
    // Slot 0 gets the bundle that never returns. Slot 1 gets one that returns after
    // ZOO_HANG_SECONDS, here 3.
    tesk::scan::setHelperCountForTesting (2);
    tesk::test::ScopedEnv slowly ("ZOO_HANG_SECONDS", juce::String ("3"));
    const auto stuck = tesk::test::testBundle ("Hang").getFullPathName();            // never returns
    const auto slow = tesk::test::zooBundle ("Zoo Hang").getFullPathName();          // returns after 3 s

    tesk::Cancellation closing, staying;
    tesk::scan::EnumerationResult stuckResult, slowResult;
    std::thread closingThread ([&] { stuckResult = tesk::scan::enumerateBundle (0, stuck, 60000, closing); });
    std::thread stayingThread ([&] { slowResult = tesk::scan::enumerateBundle (1, slow, 60000, staying); });

    // Waits until the stuck bundle is being opened and slot 1 has a helper of its own.
    ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return opens.processIds().size() == 1
                                                               && tesk::scan::helperProcessId (1) != 0; }, 30000));
    const auto stuckPid = opens.processIds()[0].getIntValue();
    const auto stayingPid = tesk::scan::helperProcessId (1);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    closing.cancel();
    closingThread.join();
    // Cancelling must return within 2 s, well before the slow bundle's 3 s.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);

    EXPECT_EQ (stuckResult.status, EnumerationStatus::cancelled);
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return ! tesk::scan::isProcessRunning (stuckPid); }, 5000));
    // Slot 0 is left with no helper, shown by the id 0.
    EXPECT_EQ (tesk::scan::helperProcessId (0), 0);

    stayingThread.join();
    EXPECT_EQ (slowResult.status, EnumerationStatus::ok);
    EXPECT_EQ (slowResult.types.size(), 1);
    // The other request finishes normally in the same helper it started with, and nothing is
    // struck.
    EXPECT_EQ (tesk::scan::helperProcessId (1), stayingPid);
    EXPECT_FALSE (log.contains ("killed the scanner"));
}

TEST (CacheKept, AKilledPassLosesOnlyItsLastSeconds)
{
    // Twenty bundles, each a second to open: the host is killed seven and a half seconds in.
    const auto folder = tesk::test::makeTempFolder ("slow");
    // Each copy below takes ZOO_HANG_SECONDS, here 1 s, to open.
    tesk::test::ScopedEnv slowly ("ZOO_HANG_SECONDS", juce::String ("1"));
    tesk::test::LogCapture log;

    juce::StringArray command { TESK_CATALOGUE_HOST, "--helper", TESK_SCANNER_PATH };
    // Every copy gets the slow bundle's module, so the host opens twenty separate slow bundles in
    // turn.
    const auto module = tesk::scan::bundleModuleFile (tesk::test::zooBundle ("Zoo Hang"));

    for (int i = 0; i < 20; ++i)
    {
        const auto copy = folder.getChildFile ("Slow " + juce::String (i) + ".vst3");
        const auto copiedModule = tesk::scan::bundleModuleFile (copy);
        copiedModule.getParentDirectory().createDirectory();
        ASSERT_TRUE (module.copyFileTo (copiedModule));
        command.add (copy.getFullPathName());
    }

    juce::ChildProcess host;
    // Standard output is read after the kill: the rows below count one line per opened bundle.
    ASSERT_TRUE (host.start (command, juce::ChildProcess::wantStdOut));
    juce::Thread::sleep (7500);
    host.kill();

    juce::StringArray opened;
    opened.addLines (host.readAllProcessOutput());
    opened.removeEmptyStrings();

    // The cache file as saved when the host was killed.
    juce::StringArray saved;
    saved.addLines (pluginCacheFile().loadFileAsString());
    int bundleLines = 0;

    // Each saved bundle has one line starting with <BUNDLE.
    for (const auto& line : saved)
        bundleLines += line.trimStart().startsWith ("<BUNDLE ") ? 1 : 0;

    // Saved every three seconds while the pass ran: at most the last few bundles repeat.
    ASSERT_GE (opened.size(), 4) << opened.joinIntoString ("\n");
    // Killed at 7.5 s with 1 s per bundle, so at least 4 and fewer than all 20 had opened.
    EXPECT_LT (opened.size(), 20);
    // Up to four opened bundles may be missing from the save: those opened after it.
    EXPECT_GE (bundleLines, opened.size() - 4) << pluginCacheFile().loadFileAsString();
    EXPECT_GE (bundleLines, 1);
}

namespace
{
    /** The pipe path a running helper was started with, from its command line. */
    juce::String pipePathOfHelper (int helperPid)
    {
        // The kernel gives the file no size: read to its end. Arguments end in NULs.
        juce::FileInputStream in (juce::File ("/proc/" + juce::String (helperPid) + "/cmdline"));
        juce::MemoryBlock cmdline;
        in.readIntoMemoryBlock (cmdline);
        // The NULs between arguments become newlines, so fromLines splits the arguments.
        std::replace (static_cast<char*> (cmdline.getData()), static_cast<char*> (cmdline.getData()) + cmdline.getSize(), '\0', '\n');
        const juce::String prefix (tesk::scan::protocol::pipeArgumentPrefix);

        for (auto& argument : juce::StringArray::fromLines (cmdline.toString()))
            if (argument.startsWith (prefix))
                return argument.substring (prefix.length());

        return {};
    }

    /** Whether user nobody can open the file (for reading, not waiting for a writer). Only a
        process that may change its user can tell; nothing when this one cannot. */
    std::optional<bool> nobodyCanOpen (const juce::String& path)
    {
        // Only root may switch to another user.
        if (::geteuid() != 0)
            return std::nullopt;

        const auto pid = ::fork();

        if (pid == 0)
        {
            // The child drops its supplementary groups, then sets the group before the user,
            // because after setuid it could no longer change them. Exit code 2 means the switch
            // failed.
            if (::setgroups (0, nullptr) != 0 || ::setgid (65534) != 0 || ::setuid (65534) != 0)
                ::_exit (2);

            ::_exit (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK) >= 0 ? 0 : 1);
        }

        // The child's exit code carries the answer: 0 opened, 1 refused, 2 could not switch.
        int status = 0;
        ::waitpid (pid, &status, 0);

        // A child that did not exit normally, or could not switch, tells nothing either way.
        if (! WIFEXITED (status) || WEXITSTATUS (status) == 2)
            return std::nullopt;

        return WEXITSTATUS (status) == 0;
    }

    /** The host stand-in, opening the bundle through one helper. */
    std::unique_ptr<tesk::test::ChildProgram> startCatalogueHost (const juce::File& bundle)
    {
        return std::make_unique<tesk::test::ChildProgram> (juce::StringArray { TESK_CATALOGUE_HOST, "--helper",
                                                                               tesk::test::scannerProgram().getFullPathName(),
                                                                               bundle.getFullPathName() },
                                                           juce::StringPairArray());
    }

    /** Waits for the program to end by itself; true when it did within a minute. */
    bool endsByItself (tesk::test::ChildProgram& program)
    {
        // True only for a non-negative wait status reporting a normal exit, not an end by a
        // signal.
        const auto status = program.stop (0, 60000);
        return status >= 0 && WIFEXITED (status);
    }
}

TEST (HelperPipes, OnlyTheirUserCanOpenThemAndAKilledHostsAreRemovedAtItsNextStart)
{
    // A temporary folder every user can enter, as /tmp is: inside this test's own temporary
    // folder, inside its private root, both opened for passing through.
    const auto shared = tesk::test::makeTempFolder ("shared");
    ::chmod (shared.getFullPathName().toRawUTF8(), 0755);
    // The next two chmod calls loosen only the two levels made by makeTempFolder; this check makes
    // sure they are those levels.
    ASSERT_TRUE (shared.getParentDirectory().getParentDirectory().getFileName().startsWith ("tesk-test-"));
    ::chmod (shared.getParentDirectory().getFullPathName().toRawUTF8(), 0711);
    ::chmod (shared.getParentDirectory().getParentDirectory().getFullPathName().toRawUTF8(), 0711);

    tesk::test::ScopedEnv temporary ("TMPDIR", shared.getFullPathName());
    // Unsets XDG_RUNTIME_DIR, so the pipes are expected under TMPDIR, as the parent check below
    // requires.
    tesk::test::ScopedEnv runtime ("XDG_RUNTIME_DIR", std::nullopt);
    tesk::test::OpenLog opens;

    const auto host = startCatalogueHost (tesk::test::testBundle ("Hang"));
    ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return opens.processIds().size() == 1; }, 30000));
    const auto helperPid = opens.processIds()[0].getIntValue();

    // The helper's pipes, in a folder of its own that only this user can enter.
    const juce::File pipe (pipePathOfHelper (helperPid));
    // The pipes live in their own folder directly under the shared TMPDIR.
    const auto folder = pipe.getParentDirectory();
    EXPECT_EQ (folder.getParentDirectory(), shared);
    EXPECT_TRUE (folder.getFileName().startsWith ("tesk-pipes-")) << folder.getFullPathName();

    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    // The folder must have mode 0700 and belong to this user.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, ::geteuid());

    for (auto* end : { "_in", "_out" })
    {
        ASSERT_EQ (::stat ((pipe.getFullPathName() + end).toRawUTF8(), &info), 0) << end;
        // Both the _in and the _out end must be FIFOs.
        EXPECT_TRUE (S_ISFIFO (info.st_mode));

        // Only root can run this check; for any other user it is skipped.
        if (const auto opened = nobodyCanOpen (pipe.getFullPathName() + end))
            EXPECT_FALSE (*opened) << "another user opened the helper's pipe " << end;
    }

    // What is not ours, or not only ours, stays whatever happens below.
    const auto deadOwner = juce::String ("tesk-pipes-") + juce::String (helperPid) + "-1-";
    // These names are built from the helper's own id, as a pipes folder might be. One holds
    // another file and one is handed to another user. A third shares only the common prefix.
    // Cleanup must leave all three.
    const auto withOtherFiles = shared.getChildFile (deadOwner + "aaaaaa");
    withOtherFiles.getChildFile ("keep.txt").create();
    const auto otherUsers = shared.getChildFile (deadOwner + "bbbbbb");
    otherUsers.createDirectory();
    ::chown (otherUsers.getFullPathName().toRawUTF8(), 65534, 65534);
    const auto someoneElses = shared.getChildFile ("tesk-pipes-notes");
    someoneElses.createDirectory();

    // Killed without a word: its pipes stay behind until the next start.
    host->stop (SIGKILL, 10000);
    ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return ! tesk::scan::isProcessRunning (helperPid); }, 10000));
    // The pipes folder outlives the killed host.
    EXPECT_TRUE (folder.isDirectory());

    // Starting another host and letting it finish must remove the dead host's pipes folder.
    EXPECT_TRUE (endsByItself (*startCatalogueHost (tesk::test::testBundle ("Quiet"))));
    EXPECT_FALSE (folder.exists()) << "the killed host's pipes are still there";
    EXPECT_TRUE (withOtherFiles.getChildFile ("keep.txt").existsAsFile());
    EXPECT_TRUE (otherUsers.isDirectory());
    EXPECT_TRUE (someoneElses.isDirectory());
}

TEST (HelperPipes, ATemporaryFolderWithABlankInItsPathWorks)
{
    // A TMPDIR with blanks in it must still carry the pipe path to the helper in one piece.
    const auto blank = tesk::test::makeTempFolder ("blank").getChildFile ("a folder with blanks");
    ASSERT_TRUE (blank.createDirectory());
    tesk::test::ScopedEnv temporary ("TMPDIR", blank.getFullPathName());
    tesk::test::ScopedEnv runtime ("XDG_RUNTIME_DIR", std::nullopt);
    tesk::test::OpenLog opens;

    const auto host = startCatalogueHost (tesk::test::testBundle ("Quiet"));
    const auto hostPid = host->processId();
    ASSERT_TRUE (endsByItself (*host));

    // Opened by the helper, not by the host falling back on opening it itself.
    const auto ids = opens.processIds();
    ASSERT_EQ (ids.size(), 1);
    // The bundle was opened by a process other than the host, so the helper started and answered.
    EXPECT_NE (ids[0].getIntValue(), hostPid);
}
