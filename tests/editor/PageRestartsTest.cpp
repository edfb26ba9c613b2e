// When the editor starts its stopped web view again: not too often, and not for ever.

#include "editor/PageRestarts.h"

#include <gtest/gtest.h>

using tesk::editor::PageRestarts;
using Step = PageRestarts::Step;

TEST (PageRestarts, AStoppedViewIsStartedAgainAtMostEveryFewSecondsAndNotForEver)
{
    // One tick per row, in order, on one rule whose page was loaded at 0 ms.
    struct Row { double atMs; bool stopped; bool answered; Step expected; const char* why; };
    // Each row is one tick, and the rows pin the timing. A stop 1000 ms after the load is left
    // alone, but one at 3000 ms is restarted. The same spacing then applies from the last restart:
    // 3060 is left alone, 6000 restarts. Up to five restarts in a row are allowed; the sixth
    // stopped tick returns giveUp once, and every later tick returns none.
    const Row rows[] = {
        { 60,     false, true,  Step::none,    "running" },
        { 1000,   true,  false, Step::none,    "stopped, but loaded a moment ago" },
        { 3000,   true,  false, Step::restart, "a few seconds after the load" },
        { 3060,   true,  false, Step::none,    "just restarted" },
        { 6000,   true,  false, Step::restart, "second in a row" },
        { 9000,   true,  false, Step::restart, "third" },
        { 9100,   false, true,  Step::none,    "the page answers: the count starts again" },
        { 20000,  true,  false, Step::restart, "1 after the answer" },
        { 23000,  true,  false, Step::restart, "2" },
        { 26000,  true,  false, Step::restart, "3" },
        { 29000,  true,  false, Step::restart, "4" },
        { 32000,  true,  false, Step::restart, "5" },
        { 35000,  true,  false, Step::giveUp,  "five in a row without an answer: said once" },
        { 38000,  true,  false, Step::none,    "and never tried again" },
        { 90000,  true,  false, Step::none,    "however long" },
    };

    PageRestarts rule;
    // The load time is the base for the first wait, so the 1000 ms row counts as only a moment
    // after it.
    rule.pageLoaded (0);

    for (const auto& row : rows)
    {
        EXPECT_EQ (rule.onTick (row.stopped, row.atMs), row.expected) << row.why << " at " << row.atMs;

        // pageAnswered comes after onTick for the same row, so the answer at 9100 resets the
        // restart count only from the next tick on.
        if (row.answered)
            rule.pageAnswered();
    }
}
