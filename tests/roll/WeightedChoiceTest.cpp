/*
 * Checks the weighted draw that picks a plug-in from the cached pool. weightFor multiplies the
 * base weight of a plug-in's family by factors for its key, maker and family in recent history and
 * for makers and families already in the chain. capOutlierWeights pulls weights far above the rest
 * down, and drawWeightedIndex maps one uniform number onto the cumulative weights. chooseFromPool
 * runs these steps in order; it must draw exactly as the separate steps do and refuse a pool
 * smaller than neededPoolSize asks for.
 */
#include "roll/WeightedChoice.h"

#include "roll/Eligibility.h"
#include "HistoryBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using tesk::roll::Family;
using tesk::roll::History;
using tesk::roll::TeskContents;

namespace
{
using tesk::test::makeHistory;

// Builds the chain contents: the makers and families of what is already in it.
TeskContents makeContents (juce::StringArray makers, std::vector<Family> families)
{
    TeskContents c;
    c.makers = makers;
    c.families = std::move (families);
    return c;
}

// Gives each plug-in a distinct name, maker and path, so no two share a key or a maker.
juce::Array<juce::PluginDescription> makePool (int size)
{
    juce::Array<juce::PluginDescription> pool;
    for (int i = 0; i < size; ++i)
    {
        juce::PluginDescription d;
        d.name = "Delay " + juce::String (i);
        d.manufacturerName = "Maker " + juce::String (i);
        d.category = "Fx";
        d.fileOrIdentifier = "/v/D" + juce::String (i) + ".vst3";
        pool.add (d);
    }
    return pool;
}

// The float 0.55f widened to double. The eq base weight is checked at this value, which shows it
// is held in single precision.
constexpr double single055 = 0.550000011920929;
}

TEST (RollWeights, Factors)
{
    // History lists run newest first: "k" is the newest key and "old" the oldest of four.
    const auto newest4 = makeHistory ({ "k", "b", "c", "old" }, {}, {});
    const auto everything = makeHistory ({ "k" }, { "acme", "x" }, { "reverb", "eq" });
    const auto chain = makeContents ({ "acme" }, { Family::reverb, Family::reverb });

    // Each row gives the key, maker and family to weigh, the history and chain to weigh them
    // against, and the expected product of factors.
    struct Case { const char* row; const char* key; const char* maker; Family family;
                  History history; TeskContents contents; double expected; };
    // The rows pin the factors. A maker that is newest in history scales the weight by 0.5, second
    // by 0.7 and third by 0.85. A family scales it by 0.55, 0.75 or 0.9 by the same positions. A
    // family in the chain gives 0.12 however often it appears, a maker in the chain 0.6, and the
    // newest key 0.03. The factors multiply.
    const Case cases[] = {
        { "base reverb", "k", "acme", Family::reverb, {}, {}, 1.0 },
        { "base spatial", "k", "", Family::spatial, {}, {}, 0.75 },
        { "base eq is single precision", "k", "", Family::eq, {}, {}, single055 },
        { "base mastering", "k", "", Family::mastering, {}, {}, 0.30000001192092896 },
        { "base analysis", "k", "", Family::analysis, {}, {}, 0.10000000149011612 },
        { "base restoration", "k", "", Family::restoration, {}, {}, 0.25 },
        { "out of range", "k", "", (Family) 42, {}, {}, single055 },
        { "newest key", "k", "", Family::reverb, newest4, {}, 0.03 },
        { "oldest of four keys", "old", "", Family::reverb, newest4, {}, 0.3675 },
        { "key compared with case", "K", "", Family::reverb, newest4, {}, 1.0 },
        { "second maker", "z", "x", Family::delay, everything, {}, 0.7 },
        { "third maker", "z", "m3", Family::delay, makeHistory ({}, { "a", "b", "m3" }, {}), {}, 0.85 },
        { "empty maker ignores makers", "z", "", Family::delay, makeHistory ({}, { "" }, {}),
          makeContents ({ "" }, {}), 1.0 },
        { "second family", "z", "", Family::eq, everything, {}, single055 * 0.75 },
        { "third family", "z", "", Family::pitch, makeHistory ({}, {}, { "a", "b", "pitch" }), {}, 0.9 },
        { "family in chain counts once", "z", "", Family::reverb, {}, chain, 0.12 },
        { "maker in chain", "z", "acme", Family::delay, {}, chain, 0.6 },
        { "maker in chain compared exactly", "z", "Acme", Family::delay, {}, chain, 1.0 },
        { "newest maker and family, both in chain", "z", "acme", Family::reverb, everything, chain,
          1.0 * 0.5 * 0.55 * 0.12 * 0.6 },
        { "analysis, everything against it", "k", "acme", Family::analysis,
          makeHistory ({ "k" }, { "acme" }, { "analysis" }), makeContents ({ "acme" }, { Family::analysis }),
          0.10000000149011612 * 0.03 * 0.5 * 0.55 * 0.12 * 0.6 },
    };

    // Keys and makers are compared exactly, so "K" and "Acme" miss their lower-case entries and
    // keep the full weight. An empty maker never draws a maker factor. A family number outside the
    // enum gets the same 0.55 as eq.
    for (auto& c : cases)
        EXPECT_NEAR (tesk::roll::weightFor (c.key, c.maker, c.family, c.history, c.contents),
                     c.expected, 1e-12) << c.row;
}

TEST (RollChoice, NeededPoolSize)
{
    struct Case { int candidates, uncatalogued, needed; };
    // The rows put the edge where the uncatalogued bundles are more than a quarter of the
    // candidates and more than two. 10 of 40 asks for 12 and 11 of 40 asks for 48; 2 of 5 asks for
    // 12 and 3 of 5 for 48. With zero or negative candidates the need is 12, however many are
    // uncatalogued.
    const Case cases[] = {
        { 0, 0, 12 }, { -3, 50, 12 }, { 0, 11, 12 }, { 40, 10, 12 }, { 40, 11, 48 },
        { 5, 2, 12 }, { 5, 3, 48 }, { 1, 2, 12 }, { 1, 3, 48 }, { 100, 0, 12 }, { 100, 26, 48 },
    };

    for (auto& c : cases)
        EXPECT_EQ (tesk::roll::neededPoolSize (c.candidates, c.uncatalogued), c.needed)
            << c.candidates << " / " << c.uncatalogued;
}

TEST (RollChoice, OutlierCap)
{
    std::vector<double> weights (20, 0.01);
    weights[7] = 1.0;
    // Nineteen weights of 0.01 and one of 1.0. The outlier comes down to about 0.034 while the
    // others stay put. The total becomes 19 × 0.01 + 0.034 = 0.224, so the outlier's share falls
    // from 1.0 / 1.19 ≈ 0.84 to 0.034 / 0.224 ≈ 0.1518.
    tesk::roll::capOutlierWeights (weights);

    EXPECT_NEAR (weights[7], 0.0340186875, 1e-12);
    EXPECT_EQ (weights[0], 0.01);
    double total = 0;
    for (auto w : weights) total += w;
    EXPECT_NEAR (weights[7] / total, 0.1518, 0.0001);

    // once a pass lowers something the capped weights exceed the next, smaller cap, so a
    // pool that needs capping gets all four passes; one that does not is left alone
    std::vector<double> equal (12, 0.4);
    // Equal weights have no outlier and come back unchanged.
    tesk::roll::capOutlierWeights (equal);
    EXPECT_EQ (equal, std::vector<double> (12, 0.4));

    std::vector<double> zeros (3, 0.0);
    // All-zero weights have nothing to cap and come back unchanged.
    tesk::roll::capOutlierWeights (zeros);
    EXPECT_EQ (zeros, std::vector<double> (3, 0.0));
}

TEST (RollChoice, DrawBoundaries)
{
    // The total is 4, and a boundary value belongs to the earlier entry. 0.25 × 4 = 1.0 ends entry
    // 0 and chooses it, while 0.2501 goes to entry 1. 0.5 × 4 = 2.0 ends entry 1, and anything
    // above it chooses entry 2.
    const std::vector<double> weights { 1.0, 1.0, 2.0 };

    struct Case { double uniform; size_t expected; };
    const Case cases[] = {
        { 0.0, 0 }, { 0.2499, 0 }, { 0.25, 0 }, { 0.2501, 1 }, { 0.5, 1 }, { 0.5001, 2 },
        { 0.9999999, 2 }, { 1.5, 2 },      // beyond the end (rounding) chooses the last
    };

    for (auto& c : cases)
        EXPECT_EQ (tesk::roll::drawWeightedIndex (weights, c.uniform), c.expected) << c.uniform;

    // All-zero weights and an empty list both give index 0. A 0 is therefore no proof that an
    // entry exists at that index.
    EXPECT_EQ (tesk::roll::drawWeightedIndex ({ 0.0, 0.0 }, 0.7), 0u);
    EXPECT_EQ (tesk::roll::drawWeightedIndex ({ 0.0, 3.0 }, 0.0), 0u);   // r reaches 0 at once
    EXPECT_EQ (tesk::roll::drawWeightedIndex ({}, 0.7), 0u);
}

TEST (RollChoice, FrequenciesFollowTheCappedWeights)
{
    // Delays all but shut out by history and chain, one reverb far above the mean that the
    // cap has to pull down, and a few others in between.
    auto pool = makePool (20);
    // Entry 0 becomes analysis, entry 5 a reverb and entry 19 dynamics; the rest stay delays.
    pool.getReference (0).category = "Fx|Analyzer";
    pool.getReference (5).name = "Big Reverb";
    pool.getReference (19).category = "Fx|Dynamics";

    // History holds entry 3's key, maker 4 and the delay family, and the chain holds delay and
    // dynamics. The delays therefore sit far below the reverb.
    const auto history = makeHistory ({ tesk::roll::pluginKey (pool[3].fileOrIdentifier, pool[3].name) },
                                      { "maker 4" }, { "delay" });
    const auto contents = makeContents ({}, { Family::delay, Family::dynamics });

    std::vector<double> weights;
    // Makers are passed trimmed and lower-cased, which is why "maker 4" in history matches "Maker
    // 4".
    for (auto& type : pool)
        weights.push_back (tesk::roll::weightFor (tesk::roll::pluginKey (type.fileOrIdentifier, type.name),
                                                  type.manufacturerName.trim().toLowerCase(),
                                                  tesk::roll::familyOf (type.name, type.category),
                                                  history, contents));
    // Big Reverb has nothing against it and a reverb base of 1.0, far above the delays. The cap
    // must therefore bring it under 0.5.
    ASSERT_EQ (weights[5], 1.0);
    tesk::roll::capOutlierWeights (weights);
    ASSERT_LT (weights[5], 0.5);

    double total = 0;
    for (auto w : weights) total += w;

    // Runs two seeds of 60000 draws each. Every entry's count must lie within four standard
    // deviations of the binomial mean draws × p, where p is the entry's share of the capped total.
    for (const auto seed : { juce::int64 (1), juce::int64 (20261213) })
    {
        juce::Random random (seed);
        constexpr int draws = 60000;
        std::vector<int> counts (weights.size(), 0);

        for (int i = 0; i < draws; ++i)
            counts[tesk::roll::drawWeightedIndex (weights, random.nextDouble())]++;

        for (size_t i = 0; i < counts.size(); ++i)
        {
            const auto p = weights[i] / total;
            const auto sigma = std::sqrt (draws * p * (1.0 - p));
            EXPECT_NEAR (counts[i], draws * p, 4.0 * sigma) << "seed " << seed << ", entry " << i;
        }
    }

    // The choice from the pool is that draw, on one number of the caller's random source.
    for (juce::int64 seed = 100; seed < 140; ++seed)
    {
        // Two generators share one seed. The second replays the single nextDouble that
        // chooseFromPool should take, and the matching nextInt afterwards shows it took no more.
        juce::Random forChoice (seed), forDraw (seed);
        const auto choice = tesk::roll::chooseFromPool (pool, 0, 0, contents,
                                                        [&] { return history; }, forChoice);
        ASSERT_TRUE (choice.chosen.has_value());
        EXPECT_EQ (choice.chosen->fileOrIdentifier,
                   pool[(int) tesk::roll::drawWeightedIndex (weights, forDraw.nextDouble())].fileOrIdentifier)
            << seed;
        EXPECT_EQ (forChoice.nextInt(), forDraw.nextInt()) << seed;
    }
}

TEST (RollChoice, PoolTooSmallIsNotUsed)
{
    juce::Random random (7);
    int historyAsked = 0;
    // Counts how often the pool asks for history, to show that a refused pool never builds it.
    const auto history = [&historyAsked] { ++historyAsked; return History{}; };

    // Eleven plug-ins with nothing uncatalogued fall one short of the 12 needed.
    const auto eleven = tesk::roll::chooseFromPool (makePool (11), 0, 0, {}, history, random);
    EXPECT_FALSE (eleven.chosen.has_value());
    EXPECT_EQ (eleven.notUsingCacheLine,
               "roll: not using the cache yet - 11 plug-in(s) known, 0 of 0 bundle(s) still uncatalogued");
    EXPECT_EQ (historyAsked, 0);

    const auto twelve = tesk::roll::chooseFromPool (makePool (12), 0, 0, {}, history, random);
    EXPECT_TRUE (twelve.chosen.has_value());
    EXPECT_TRUE (twelve.notUsingCacheLine.isEmpty());
    EXPECT_EQ (historyAsked, 1);

    // 11 of 40 bundles still uncatalogued raises the need to 48, so 47 plug-ins are refused and 48
    // accepted.
    const auto waiting = tesk::roll::chooseFromPool (makePool (47), 40, 11, {}, history, random);
    EXPECT_FALSE (waiting.chosen.has_value());
    EXPECT_EQ (waiting.notUsingCacheLine,
               "roll: not using the cache yet - 47 plug-in(s) known, 11 of 40 bundle(s) still uncatalogued");
    EXPECT_TRUE (tesk::roll::chooseFromPool (makePool (48), 40, 11, {}, history, random).chosen.has_value());
}

TEST (RollChoice, SelectFromCacheLogsWhenTheCacheKnowsTooLittle)
{
    tesk::test::LogCapture log;
    juce::Random random (3);

    // An empty pool with 1 of 9 bundles uncatalogued gives no choice. It logs the same line that
    // chooseFromPool returns.
    EXPECT_FALSE (tesk::roll::selectFromCache (random, {}, {}, 9, 1).has_value());
    EXPECT_TRUE (log.messages().contains (
        "roll: not using the cache yet - 0 plug-in(s) known, 1 of 9 bundle(s) still uncatalogued"));
}
