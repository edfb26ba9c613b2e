// Closing a processor at awkward moments: while its roll waits for a helper stuck inside a
// bundle, while it walks a folder that is slow to list, while another processor's roll shares
// the same helpers (or holds the one it waits for), and while its helper is starting.

#include "LoadTestSupport.h"
#include "catalogue/BundleWalk.h"
#include "catalogue/HelperWorkers.h"
#include "catalogue/RecordFiles.h"

#include <chrono>
#include <unistd.h>

namespace
{
    using namespace tesk::test;

    // The old shut-down waited for the helper's answer time-out (60 s) before it reached the
    // helpers; a prompt one takes a fraction of a second. The bound leaves room for a busy
    // machine.
    constexpr double promptMs = 5000.0;

    double millisecondsToDestroy (std::unique_ptr<TeskProcessor>& processor)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    // A stand-in for the helper program that never gets as far as greeting Tesk.
    juce::File brokenHelper (const char* script)
    {
        const auto program = makeTempFolder ("broken").getChildFile ("TeskScanner");
        program.replaceWithText (script, false, false, "\n");
        program.setExecutePermission (true);
        return program;
    }

    bool hasChildProcess()
    {
        for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                               juce::File::findDirectories))
            if (task.getFile().getChildFile ("children").loadFileAsString().trim().isNotEmpty())
                return true;

        return false;
    }

    struct ProbedZoo
    {
        ProbedZoo() : probe (makeTempFolder ("probe").getChildFile ("probe.txt")),
                      env ("ZOO_PROBE_FILE", probe.getFullPathName()) {}

        /** The processes that entered a zoo module so far. */
        juce::Array<int> entered() const    { return readProbeFile (probe); }

        juce::File probe;
        ScopedEnv env;
    };

    // The only scan folder holds Zoo Hang, which sleeps for minutes once a helper opens it.
    struct StuckZoo
    {
        StuckZoo()
        {
            copyZooBundles ({ "Zoo Hang" }, folder);
            useOnlyScanFolder (folder);
        }

        /** Waits until one process sits inside the bundle; its process id, or 0. */
        int waitForTheStuckHelper (const LogCapture& log)
        {
            if (! runMessageLoopUntil ([&] { return zoo.entered().size() == 1; }, 30000))
            {
                ADD_FAILURE() << log.text();
                return 0;
            }

            return zoo.entered()[0];
        }

        juce::File folder = makeTempFolder ("stuck");
        ScopedEnv hang { "ZOO_HANG_SECONDS", "300" };
        ProbedZoo zoo;
    };
}

TEST (Quitting, WhileAHelperIsStuckInABundleIsPromptAndLeavesNoHelper)
{
    StuckZoo stuckZoo;
    LogCapture log;

    auto processor = std::make_unique<TeskProcessor>();
    processor->requestRandomPlugin (0);
    const auto helperPid = stuckZoo.waitForTheStuckHelper (log);
    ASSERT_NE (helperPid, 0);
    EXPECT_NE (::getpgid (helperPid), ::getpgid (0)) << "a Ctrl-C in Tesk's terminal would reach the helper too";

    EXPECT_LT (millisecondsToDestroy (processor), promptMs);
    EXPECT_FALSE (tesk::scan::isProcessRunning (helperPid));
    EXPECT_EQ (tesk::scan::helperProcessId (0), 0);

    // Closing is not the bundle's fault.
    EXPECT_FALSE (log.contains ("killed the scanner"));
    EXPECT_FALSE (tesk::scan::strikesFile().exists());
}

TEST (Quitting, DuringASlowFolderWalkIsPrompt)
{
    // Forty folders one inside the other, each a quarter second to list: ten seconds of walk.
    const auto root = makeTempFolder ("slow");
    auto deepest = root;

    for (int i = 0; i < 40; ++i)
        deepest = deepest.getChildFile ("level " + juce::String (i));

    ASSERT_TRUE (deepest.createDirectory());
    useOnlyScanFolder (root);

    std::atomic<int> listed { 0 };
    tesk::scan::setFolderListingHookForTesting ([&listed] (const juce::String&)
    {
        ++listed;
        juce::Thread::sleep (250);
    });

    auto processor = std::make_unique<TeskProcessor>();
    processor->requestRandomPlugin (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listed.load() >= 2; }, 30000));

    EXPECT_LT (millisecondsToDestroy (processor), promptMs);
    EXPECT_LT (listed.load(), 10) << "the walk went on after the processor closed";

    tesk::scan::setFolderListingHookForTesting ({});
}

TEST (Quitting, OneProcessorClosingLeavesAnothersWorkAlone)
{
    // The other processor's roll waits three seconds for a helper: it must still install.
    const auto folder = makeTempFolder ("slow-bundle");
    copyZooBundles ({ "Zoo Hang" }, folder);
    useOnlyScanFolder (folder);
    ScopedEnv hang ("ZOO_HANG_SECONDS", "3");
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");
    ProbedZoo zoo;
    LogCapture log;

    TeskProcessor staying;
    auto closing = std::make_unique<TeskProcessor>();

    staying.requestRandomPlugin (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return zoo.entered().size() == 1; }, 30000)) << log.text();
    const auto helperPid = zoo.entered()[0];

    EXPECT_LT (millisecondsToDestroy (closing), promptMs);
    EXPECT_TRUE (tesk::scan::isProcessRunning (helperPid));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("install: READY") || log.contains ("ERROR slot"); }, 30000))
        << log.text();
    EXPECT_TRUE (log.contains ("install: READY \"Zoo Hang\"")) << log.text();
}

TEST (Quitting, WhileAnotherProcessorsHelperIsStuckIsPrompt)
{
    // Both rolls want helper 0; the other processor's sits inside a bundle that never returns
    // (until the helper's answer time-out, a minute), and this one waits for its turn.
    StuckZoo stuckZoo;
    LogCapture log;

    auto stuck = std::make_unique<TeskProcessor>();
    auto closing = std::make_unique<TeskProcessor>();

    stuck->requestRandomPlugin (0);
    const auto helperPid = stuckZoo.waitForTheStuckHelper (log);
    ASSERT_NE (helperPid, 0);

    closing->requestRandomPlugin (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return linesStarting (log, "scan: enumerating").size() == 2; }, 30000))
        << log.text();
    runMessageLoopUntil ([] { return false; }, 300);

    EXPECT_LT (millisecondsToDestroy (closing), promptMs);
    EXPECT_TRUE (tesk::scan::isProcessRunning (helperPid)) << "the other processor's helper was ended";

    EXPECT_LT (millisecondsToDestroy (stuck), promptMs);
    EXPECT_FALSE (log.contains ("killed the scanner"));
}

TEST (Quitting, WhileItsHelperStartsIsPromptAndAFailedStartFallsBackAtOnce)
{
    // A start that fails once cost 35 s (longer than this roll's bound) and could not be
    // interrupted by quitting.
    const auto folder = makeTempFolder ("plain");
    copyZooBundles ({ "Zoo Gain" }, folder);
    useOnlyScanFolder (folder);
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");
    LogCapture log;

    // A helper that never takes its pipe: the processor closes while it is being waited for.
    tesk::scan::setHelperExecutableForTesting (brokenHelper ("#!/bin/sh\nexec sleep 30\n"));
    auto closing = std::make_unique<TeskProcessor>();
    closing->requestRandomPlugin (0);
    ASSERT_TRUE (runMessageLoopUntil ([] { return hasChildProcess(); }, 30000)) << log.text();

    EXPECT_LT (millisecondsToDestroy (closing), promptMs);
    EXPECT_TRUE (runMessageLoopUntil ([] { return ! hasChildProcess(); }, 5000)) << "the helper was left behind";

    // A helper that exits at once: the roll opens the bundle in this process instead.
    tesk::scan::setHelperExecutableForTesting (brokenHelper ("#!/bin/sh\nexit 3\n"));
    TeskProcessor rolling;
    rolling.requestRandomPlugin (0);
    EXPECT_TRUE (waitForLog (log, "install: READY \"Zoo Gain\"", 30000)) << log.text();
    EXPECT_TRUE (log.contains ("scan: could not start the helper at "));
}
