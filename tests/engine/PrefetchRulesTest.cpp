// The rules of the prefetch of the next roll, as tables: batch sizes, the start decision, what
// follows a warming pass, and whether a prefetched pick may still be loaded.

#include "engine/PrefetchRules.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using tesk::PrefetchStart;

// The rows expect a configured size of zero or below to mean twice the helper count, with a floor
// of 1 when there are no helpers. A positive size is taken as given up to a ceiling of 64, so 0
// with 4 helpers gives 8, 7 with no helpers gives 7, and 100 gives 64.
TEST (PrefetchRules, BatchSize)
{
    struct Row { int configured, helpers, expected; };
    const Row rows[] = {
        { 0,   4, 8 },      // twice the helpers
        { -5,  2, 4 },
        { 0,   0, 1 },      // one bundle at a time in this process
        { -1,  0, 1 },
        { 1,   4, 1 },
        { 7,   0, 7 },
        { 64,  1, 64 },
        { 100, 1, 64 },
    };

    // Each failure message names both inputs, so a failing row can be found in the table without
    // an index.
    for (auto& row : rows)
        EXPECT_EQ (tesk::prefetchBatchSize (row.configured, row.helpers), row.expected)
            << row.configured << " with " << row.helpers << " helper(s)";
}

// A waiting pick or a busy slot gives none whatever the host is doing. Only when both are false
// does playback matter: putOff while the host plays, start otherwise.
TEST (PrefetchRules, StartDecision)
{
    struct Row { bool pickWaiting, slotBusy, hostPlaying; PrefetchStart expected; };
    const Row rows[] = {
        { false, false, false, PrefetchStart::start },
        { false, false, true,  PrefetchStart::putOff },
        { true,  false, false, PrefetchStart::none },
        { true,  false, true,  PrefetchStart::none },   // a waiting pick is enough, playing or not
        { false, true,  false, PrefetchStart::none },   // that load's installation asks again
        { false, true,  true,  PrefetchStart::none },
    };

    for (auto& row : rows)
        EXPECT_EQ (tesk::decidePrefetchStart (row.pickWaiting, row.slotBusy, row.hostPlaying), row.expected)
            << "pick " << row.pickWaiting << ", busy " << row.slotBusy << ", playing " << row.hostPlaying;
}

// With helpers the pause is an eighth of the pass, rounded down and capped at 500 ms: 40 gives 5,
// 7 gives 0, 8 gives 1, and 9000 gives 500. Without helpers the pass time itself is clamped to
// 250..4000 ms, so 100 gives 250 and 60000 gives 4000.
TEST (PrefetchRules, PausesBetweenWarmingPasses)
{
    struct Row { int passMs; bool helpers; int expected; };
    const Row rows[] = {
        { 40,    true,  5 },
        { 6,     true,  0 },
        { 7,     true,  0 },
        { 8,     true,  1 },
        { 4000,  true,  500 },
        { 9000,  true,  500 },
        { 0,     false, 250 },      // the message thread opened the bundles: at least a quarter second
        { 100,   false, 250 },
        { 1200,  false, 1200 },
        { 60000, false, 4000 },
    };

    for (auto& row : rows)
        EXPECT_EQ (tesk::warmingPauseMs (row.passMs, row.helpers), row.expected)
            << row.passMs << " ms " << (row.helpers ? "with" : "without") << " helpers";
}

// goOn needs at least one handled bundle and a pass count below 4000, even when the pass was
// stopped. catalogueComplete needs nothing handled, no stop and at least one earlier pass, so a
// fruitless first pass proves nothing. The stopped row with a 900 ms pass resumes after 900 / 8 =
// 112 ms.
TEST (PrefetchRules, WhatFollowsAWarmingPass)
{
    struct Row
    {
        const char* name;
        int handled;
        bool stopped;
        int passesBefore, passMs;
        bool helpers;
        bool goOn, complete;
        int pauseMs;
    };

    const Row rows[] = {
        { "first pass finds everything known", 0, false, 0,    5,   true,  false, false, 0 },
        { "nothing left after some passes",    0, false, 3,    5,   true,  false, true,  0 },
        { "stopped before its first bundle",   0, true,  3,    5,   true,  false, false, 0 },
        { "handled bundles, with helpers",     2, false, 0,    40,  true,  true,  false, 5 },
        { "handled bundles, without helpers",  1, false, 9,    40,  false, true,  false, 250 },
        { "stopped after some bundles",        1, true,  2,    900, true,  true,  false, 112 },
        { "the 4000th counted pass",           2, false, 3999, 40,  true,  false, false, 0 },
        { "the 3999th counted pass",           2, false, 3998, 40,  true,  true,  false, 5 },
    };

    for (auto& row : rows)
    {
        // The first argument packs the handled count and the stop flag into one braced value.
        const auto verdict = tesk::judgeWarmingPass ({ row.handled, row.stopped }, row.passesBefore, row.passMs, row.helpers);
        EXPECT_EQ (verdict.goOn, row.goOn) << row.name;
        EXPECT_EQ (verdict.catalogueComplete, row.complete) << row.name;

        // The pause is only checked when the passes go on, since it has no meaning once they end.
        if (row.goOn)
            EXPECT_EQ (verdict.pauseMs, row.pauseMs) << row.name;
    }
}

// A usable pick is an absolute, existing bundle that lies under a root as a whole path component
// and that the bar test does not match. That is why /opt/fxtra fails against the root /opt/fx.
TEST (PrefetchRules, APickIsUsedOnlyFromAnExistingUnbarredBundleInsideTheRoots)
{
    const juce::StringArray roots { "/home/u/.vst3", "/opt/fx" };
    // The bar test is a case-insensitive substring match, so any path containing the marker is
    // refused.
    const auto barred = [] (const juce::String& path) { return path.containsIgnoreCase ("WaveShell"); };

    struct Row { const char* name; const char* bundle; bool exists; bool usable; };
    const Row rows[] = {
        { "inside a root",          "/home/u/.vst3/Gain.vst3",            true,  true },
        { "deeper inside a root",   "/opt/fx/vendor/Delay.vst3",          true,  true },
        { "bundle removed",         "/home/u/.vst3/Gain.vst3",            false, false },
        { "outside every root",     "/usr/lib/vst3/Gain.vst3",            true,  false },
        { "beside a root's name",   "/opt/fxtra/Gain.vst3",               true,  false },
        { "barred",                 "/opt/fx/WaveShell-1.vst3",           true,  false },
        { "relative path",          "Gain.vst3",                          true,  false },
        { "no path at all",         "",                                   true,  false },
    };

    for (auto& row : rows)
    {
        juce::PluginDescription pick;
        pick.name = "Pick";
        pick.fileOrIdentifier = row.bundle;
        EXPECT_EQ (tesk::isPrefetchedPickUsable (pick, row.exists, roots, barred), row.usable) << row.name;
    }

    // Outside the table: a null bar test lets a marked bundle through, while an empty root list
    // refuses even that bundle.
    juce::PluginDescription pick;
    pick.fileOrIdentifier = "/opt/fx/WaveShell-1.vst3";
    EXPECT_TRUE (tesk::isPrefetchedPickUsable (pick, true, roots, nullptr)) << "no bar test bars nothing";
    EXPECT_FALSE (tesk::isPrefetchedPickUsable (pick, true, {}, nullptr)) << "no roots, no pick";
}
