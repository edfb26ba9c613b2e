// The page's space key handed to a host: at most once per 1200 ms, counted from every attempt,
// never in the standalone application; clock and poster are the test's.

#include "editor/SpaceKeyHandOver.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tesk::test;
using Outcome = tesk::editor::SpaceKeyHandOver::Outcome;

TEST (SpaceKeyHandOver, TheGuardCountsFromEveryAttemptAndTheLogSaysWhatHappened)
{
    LogCapture log;
    double now = 0.0;
    int posts = 0;
    bool windowFound = true;

    tesk::editor::SpaceKeyHandOver handOver ([&] { return now; }, [&] { ++posts; return windowFound; });

    struct Row { double at; bool inHost; bool window; Outcome expected; int postsAfter; };
    const Row rows[] = {
        { 5000.0,  false, true,  Outcome::notInAHost, 0 },     // standalone: nothing, however often
        { 5001.0,  false, true,  Outcome::notInAHost, 0 },
        { 5002.0,  true,  true,  Outcome::forwarded,  1 },     // the standalone's commands started no wait
        { 6002.0,  true,  true,  Outcome::tooSoon,    1 },     // 1000 ms later
        { 6201.9,  true,  true,  Outcome::tooSoon,    1 },
        { 6202.0,  true,  false, Outcome::noWindow,   2 },     // 1200 ms after the last attempt
        { 7401.0,  true,  true,  Outcome::tooSoon,    2 },     // a failed attempt starts the wait too
        { 7402.0,  true,  true,  Outcome::forwarded,  3 },
        { 20000.0, false, true,  Outcome::notInAHost, 3 },
    };

    for (auto& row : rows)
    {
        now = row.at;
        windowFound = row.window;
        EXPECT_EQ (handOver.forward (row.inHost), row.expected) << "at " << row.at;
        EXPECT_EQ (posts, row.postsAfter) << "at " << row.at;
    }

    EXPECT_EQ (handOver.getLastAttemptMs(), 7402.0);
    EXPECT_EQ (log.messages(), juce::StringArray ({ "editor: space forwarded to the host transport",
                                                     "editor: space - no host window found, transport left alone",
                                                     "editor: space forwarded to the host transport" }));
}
