// Closing a processor at awkward moments: while its roll waits for a helper stuck inside a
// bundle, while it walks a folder that is slow to list, and while another processor's roll
// shares the same helpers.

#include "LoadTestSupport.h"
#include "catalogue/BundleWalk.h"
#include "catalogue/HelperWorkers.h"
#include "catalogue/RecordFiles.h"

#include <chrono>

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

    struct ProbedZoo
    {
        ProbedZoo() : probe (makeTempFolder ("probe").getChildFile ("probe.txt")),
                      env ("ZOO_PROBE_FILE", probe.getFullPathName()) {}

        /** The processes that entered a zoo module so far. */
        juce::Array<int> entered() const    { return readProbeFile (probe); }

        juce::File probe;
        ScopedEnv env;
    };
}

TEST (Quitting, WhileAHelperIsStuckInABundleIsPromptAndLeavesNoHelper)
{
    const auto folder = makeTempFolder ("stuck");
    copyZooBundles ({ "Zoo Hang" }, folder);
    useOnlyScanFolder (folder);
    ScopedEnv hang ("ZOO_HANG_SECONDS", "300");
    ProbedZoo zoo;
    LogCapture log;

    auto processor = std::make_unique<TeskProcessor>();
    processor->requestRandomPlugin (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return zoo.entered().size() == 1; }, 30000)) << log.text();
    const auto helperPid = zoo.entered()[0];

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
    const auto folder = makeTempFolder ("stuck");
    copyZooBundles ({ "Zoo Hang" }, folder);
    useOnlyScanFolder (folder);
    ScopedEnv hang ("ZOO_HANG_SECONDS", "300");
    ProbedZoo zoo;
    LogCapture log;

    auto stuck = std::make_unique<TeskProcessor>();
    auto closing = std::make_unique<TeskProcessor>();

    stuck->requestRandomPlugin (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return zoo.entered().size() == 1; }, 30000)) << log.text();
    const auto helperPid = zoo.entered()[0];

    closing->requestRandomPlugin (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return linesStarting (log, "scan: enumerating").size() == 2; }, 30000))
        << log.text();
    runMessageLoopUntil ([] { return false; }, 300);

    EXPECT_LT (millisecondsToDestroy (closing), promptMs);
    EXPECT_TRUE (tesk::scan::isProcessRunning (helperPid)) << "the other processor's helper was ended";

    EXPECT_LT (millisecondsToDestroy (stuck), promptMs);
    EXPECT_FALSE (log.contains ("killed the scanner"));
}
