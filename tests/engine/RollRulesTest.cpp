// The pure rules of a roll: the enumeration pass's plan and threshold, the minimum spin and the
// trace file's lines.

#include "engine/MinimumSpin.h"
#include "engine/RollPass.h"
#include "engine/ScanTrace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// Pins the pure rules of a roll with table-driven cases, where each row pairs its inputs with the
// expected result and the streamed text names the failing row. The cases cover the acceptance
// threshold, the bundle plan and filter, the shuffle, the minimum spin and the trace output. The
// trace test sets TESK_SCAN_TRACE_FILE through ScopedEnv objects, whose scopes decide which value
// scanTraceFile reads.
TEST (RollRules, ThresholdFallsFromTheFirstToTheLastPlannedBundle)
{
    struct Row { int index, planned; double threshold; };
    // The rows follow 0.6 * (planned - 1 - index) / (planned - 1): for example, index 1 of 3 gives
    // 0.6 * 1 / 2 = 0.3. A plan of a single bundle, where that divisor would be zero, keeps 0.6.
    const Row rows[] = {
        { 0,  48, 0.6 },
        { 23, 48, 0.6 * 24.0 / 47.0 },     // the 24th bundle, about 0.306
        { 47, 48, 0.0 },
        { 0,  2,  0.6 },
        { 1,  2,  0.0 },
        { 0,  1,  0.6 },                   // a single bundle never lowers the bar
        { 0,  3,  0.6 },
        { 1,  3,  0.3 },
    };

    // A tolerance of 1e-12 absorbs rounding in the division.
    for (auto& r : rows)
        EXPECT_NEAR (tesk::acceptanceThreshold (r.index, r.planned), r.threshold, 1e-12)
            << "bundle " << r.index << " of " << r.planned;
}

TEST (RollRules, PlanOpensAtMost48BundlesUnlessAPluginFilterIsSet)
{
    struct Row { int candidates; bool filter; int planned; };
    // Without a plug-in filter the plan is the smaller of the candidate count and 48, while with a
    // filter every candidate is planned, so 100 stays 100.
    const Row rows[] = { { 0, false, 0 }, { 5, false, 5 }, { 48, false, 48 }, { 100, false, 48 }, { 100, true, 100 }, { 3, true, 3 } };

    for (auto& r : rows)
        EXPECT_EQ (tesk::plannedBundleCount (r.candidates, r.filter), r.planned) << r.candidates << " " << r.filter;
}

TEST (RollRules, BundleFilterNarrowsIgnoringCaseOrKeepsEveryBundle)
{
    const juce::StringArray bundles { "/a/Zoo Gain.vst3", "/a/Other.vst3", "/b/zoo delay.vst3" };

    // Matching is a case-insensitive substring test on the full path, so "ZOO" keeps both the
    // "Zoo" and the "zoo" bundle in their original order.
    EXPECT_EQ (tesk::narrowToBundleFilter (bundles, "ZOO"), (juce::StringArray { "/a/Zoo Gain.vst3", "/b/zoo delay.vst3" }));
    // A filter that matches nothing, and an empty filter, both return every bundle rather than an
    // empty list.
    EXPECT_EQ (tesk::narrowToBundleFilter (bundles, "nothing like it"), bundles);
    EXPECT_EQ (tesk::narrowToBundleFilter (bundles, ""), bundles);
}

TEST (RollRules, ShuffleIsAPermutationThatMovesBundles)
{
    juce::StringArray bundles;
    for (int i = 0; i < 20; ++i)
        bundles.add ("/b/" + juce::String (i) + ".vst3");

    int moved = 0;

    // Across twenty seeds, each result must sort back to the input, so no bundle is lost or
    // duplicated.
    for (juce::int64 seed = 1; seed <= 20; ++seed)
    {
        auto shuffled = bundles;
        juce::Random random (seed);
        tesk::shuffleBundles (shuffled, random);

        // A natural sort is needed because the names hold numbers: a plain sort would place "10"
        // before "2", while the input was built in numeric order.
        auto sorted = shuffled;
        sorted.sortNatural();
        EXPECT_EQ (sorted, bundles) << "seed " << seed;

        if (shuffled[0] != bundles[0])
            ++moved;
    }

    // At least half the seeds must move the first bundle, since the permutation check alone would
    // also pass if nothing moved.
    EXPECT_GE (moved, 10);

    juce::StringArray none, one { "/x.vst3" };
    juce::Random random (7);
    // Empty and one-element lists must be handled, and the single entry stays where it is.
    tesk::shuffleBundles (none, random);
    tesk::shuffleBundles (one, random);
    EXPECT_EQ (one, juce::StringArray { "/x.vst3" });
}

TEST (RollRules, MinimumSpinSettingAndRemainingTime)
{
    struct Setting { const char* text; bool set; int spin; };
    // An unset value gives the 1500 ms default. A set value is trimmed and parsed, negative or
    // non-numeric text gives 0, anything above 10000 is capped at 10000, and set but empty text
    // gives 0 rather than the default.
    const Setting settings[] = {
        { "", false, 1500 }, { "0", true, 0 }, { "250", true, 250 }, { " 700 ", true, 700 },
        { "-5", true, 0 }, { "fast", true, 0 }, { "20000", true, 10000 }, { "", true, 0 },
    };

    for (auto& s : settings)
        EXPECT_EQ (tesk::minimumSpinFrom (s.text, s.set), s.spin) << "'" << s.text << "' set " << s.set;

    struct Remaining { juce::uint32 start; int spin; juce::uint32 now; int remaining; };
    // The expected values follow spin - (now - start) in milliseconds: for example, 1500 - (1200 -
    // 1000) = 1300. A negative result means the spin is already over.
    const Remaining rows[] = {
        { 1000, 1500, 1200, 1300 },                 // chosen 200 ms after the request
        { 1000, 1500, 2600, -100 },                 // chosen after 1600 ms: load at once
        { 1000, 1500, 2500, 0 },
        { 1000, 0,    1000, 0 },
        { 0xffffff00u, 1500, 0x00000010u, 1500 - 0x110 },   // the counter wrapped meanwhile
    };

    for (auto& r : rows)
        EXPECT_EQ (tesk::remainingSpinMs (r.start, r.spin, r.now), r.remaining) << r.start << " " << r.now;
}

TEST (RollRules, TraceLinesWriteValuesAsTheyAre)
{
    juce::PluginDescription type;
    type.name = "Zoo Delay";
    type.manufacturerName = "Other Labs";
    type.category = "Fx|Delay";
    type.numInputChannels = 2;
    type.numOutputChannels = 1;

    // Values are written without escaping, so the '|' inside "Fx|Delay" appears as it is, and the
    // boolean is written as 0 or 1.
    EXPECT_EQ (tesk::traceTypeLine (type), "name=Zoo Delay|manufacturer=Other Labs|category=Fx|Delay|instrument=0|inputs=2|outputs=1");
    EXPECT_EQ (tesk::traceSelectionLine (type), "SELECTED name=Zoo Delay|category=Fx|Delay|family=delay");
    EXPECT_EQ (tesk::tracePresetLine ("Zoo Gain", "Init", 0, 1), "PRESET plugin=Zoo Gain|preset=Init|index=0|of=1");

    type.isInstrument = true;
    EXPECT_TRUE (tesk::traceTypeLine (type).contains ("|instrument=1|"));
}

TEST (RollRules, TraceFileIsAppendedLineByLineButItsFolderIsNotMade)
{
    const auto folder = tesk::test::makeTempFolder ("trace");
    const auto file = folder.getChildFile ("trace.txt");

    {
        // The path is padded with spaces, so scanTraceFile must trim them to return the same file.
        tesk::test::ScopedEnv env ("TESK_SCAN_TRACE_FILE", "  " + file.getFullPathName() + " ");
        EXPECT_EQ (tesk::scanTraceFile(), file);
    }

    tesk::appendTraceLine (file, "one");
    tesk::appendTraceLine (file, juce::String (juce::CharPointer_UTF8 ("Ünï")));
    // Each line ends in CRLF, and non-ASCII text reads back unchanged.
    EXPECT_EQ (file.loadFileAsString(), juce::String (juce::CharPointer_UTF8 ("one\r\nÜnï\r\n")));

    const auto nowhere = folder.getChildFile ("missing/trace.txt");
    // Appending below a folder that does not exist must not create that folder, so the line is
    // dropped.
    tesk::appendTraceLine (nowhere, "lost");
    EXPECT_FALSE (nowhere.getParentDirectory().exists());

    // A value made only of spaces counts as unset and yields a default juce::File.
    tesk::test::ScopedEnv blank ("TESK_SCAN_TRACE_FILE", "   ");
    EXPECT_EQ (tesk::scanTraceFile(), juce::File());
}
