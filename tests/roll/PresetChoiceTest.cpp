// The preset choice, driven with a plug-in of exact behaviour.

#include "support/PresetTestPlugin.h"
#include "roll/MakerPresetIndex.h"
#include "roll/PluginStateSnapshot.h"
#include "roll/PresetChoice.h"
#include "roll/RandomSettings.h"
#include "roll/StandardPresetIndex.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace
{
    using tesk::test::PresetTestPlugin;
    using tesk::test::PresetTestParameter;
    using namespace tesk::roll;

    // Sample rate and block size passed to every choice these tests make.
    constexpr double rate = 44100.0;
    constexpr int block = 512;

    // Builds just enough of a description for the choice: a name and maker to match preset folders
    // against, and a made-up file path under /fake.
    juce::PluginDescription describe (const juce::String& name, const juce::String& maker = "Tests Inc")
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = maker;
        d.fileOrIdentifier = "/fake/" + name + ".vst3";
        return d;
    }

    /** No preset folders at all, so only what a test sets up is found. */
    void useNoPresetFolders()
    {
        // Empty lists for both kinds of preset folder, so a test that calls this sees only the
        // plug-in's own programs or random settings.
        setStandardPresetFoldersForTesting ({});
        setMakerPresetFoldersForTesting ({});
    }

    // Uses the overload without a Random, so the outcome of any test through this helper must not
    // hang on which random values are drawn.
    PresetChoice choose (PresetTestPlugin& plugin, const juce::String& name = "Preset Test")
    {
        return choosePresetOrDefault (plugin, describe (name), rate, block);
    }

    /** Seeds far apart: the framework's generator gives close first numbers for close seeds. */
    juce::Random seeded (int run)
    {
        // run + 1 keeps run 0 from giving seed 0. Multiplying by the wide 64-bit constant spreads
        // neighbouring runs far apart, and the product wraps in unsigned arithmetic before the
        // signed cast.
        return juce::Random ((juce::int64) (0x9e3779b97f4a7c15ull * (juce::uint64) (run + 1)));
    }

    std::vector<PresetTestParameter::Options> named (const juce::StringArray& names)
    {
        std::vector<PresetTestParameter::Options> parameters;
        for (auto& n : names)
            parameters.push_back ({ n, {} });
        return parameters;
    }

    // For example, numbered ("Drive", 3) gives Drive 1, Drive 2 and Drive 3, counting from 1 as
    // the expected names are written.
    juce::StringArray numbered (const juce::String& stem, int count)
    {
        juce::StringArray names;
        for (int i = 1; i <= count; ++i)
            names.add (stem + " " + juce::String (i));
        return names;
    }
}

//==============================================================================
TEST (PresetChoice, ProgramsWorthTrying)
{
    struct Case { juce::StringArray names; std::vector<int> expected; };
    // Expected values are positions in the name list. In the first row Init at 0 and Default at 3
    // are left out. In the third row the padded init and Init Pad are left out too, while
    // Initialization and Defaults are kept.
    const Case cases[] = {
        { { "Init", "Warm Hall", "Program 3", "Default", "Big Room" }, { 1, 2, 4 } },
        { { "Anything" },                                               {} },          // the first program is never a candidate
        { { "A", " init ", "Init Pad", "Initialization", "Defaults" },  { 3, 4 } },
        { {},                                                           {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (programsWorthTrying (c.names), c.expected) << c.names.joinIntoString ("|");
}

TEST (PresetChoice, PresetFilesForAPlugin)
{
    const auto file = [] (const char* name) { return juce::File ("/presets/" + juce::String (name) + ".vstpreset"); };
    // Entries a and b carry the same class ID in different case. Folders a and c are named like
    // the plug-in, a with an extra suffix, while b is not.
    const std::vector<StandardPresetEntry> entries = {
        { file ("a"), "ABCDEF0123456789ABCDEF0123456789", "Spectra Lab V" },
        { file ("b"), "abcdef0123456789abcdef0123456789", "Other" },
        { file ("c"), "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "Spectra Lab" },
    };

    // programs is the flag passed as the fourth argument. The rows show that true shuts out
    // matches found only by folder name, but not matches by class ID.
    struct Case { const char* row; juce::String classId; bool programs; std::vector<juce::File> expected; };
    const Case cases[] = {
        { "class id, ignoring case",               "abcdef0123456789ABCDEF0123456789", false, { file ("a"), file ("b") } },
        { "class id wins over the folder name",    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", false, { file ("c") } },
        { "no class match: folders named alike",   "00000000000000000000000000000000", false, { file ("a"), file ("c") } },
        { "no class id: folders named alike",      "",                                 false, { file ("a"), file ("c") } },
        { "programs keep folder matches out",      "00000000000000000000000000000000", true,  {} },
        { "programs do not keep class matches out", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", true, { file ("c") } },
    };

    for (auto& c : cases)
        EXPECT_EQ (presetFilesFor (entries, c.classId, "Spectra Lab", c.programs), c.expected) << c.row;
}

TEST (PresetChoice, TheChangeTest)
{
    // none is an empty block. longer shares the first three bytes of a, so only its size sets it
    // apart.
    const juce::MemoryBlock a ("abc", 3), b ("abd", 3), longer ("abcd", 4), none;

    // Snapshot fields, in order: the state bytes, the preset stream bytes and the parameter
    // values.
    struct Case { const char* row; PluginStateSnapshot before, now; bool changed; };
    const Case cases[] = {
        { "nothing at all",                   { none, none, {} },          { none, none, {} },          false },
        { "state bytes differ",               { a, none, {} },             { b, none, {} },             true },
        { "state sizes differ",               { a, none, {} },             { longer, none, {} },        true },
        { "an empty state is no difference",  { a, none, {} },             { none, none, {} },          false },
        { "preset streams differ",            { a, a, {} },                { a, b, {} },                true },
        { "an empty stream is no difference", { none, a, {} },             { none, none, {} },          false },
        { "parameter count differs",          { a, a, { 0.5f } },          { a, a, { 0.5f, 0.5f } },    true },
        { "within 0.0001",                    { a, a, { 0.5f, 0.2f } },    { a, a, { 0.50009f, 0.2f } }, false },
        { "beyond 0.0001",                    { a, a, { 0.5f, 0.2f } },    { a, a, { 0.5f, 0.20011f } }, true },
        { "down beyond 0.0001",               { a, a, { 0.5f } },          { a, a, { 0.49988f } },      true },
    };

    // An empty side of either byte field is treated as nothing to compare, not as a change.
    // Parameter values count only past 0.0001: for example, 0.2 to 0.20011 moves 0.00011 and is a
    // change.
    for (auto& c : cases)
        EXPECT_EQ (stateChanged (c.before, c.now), c.changed) << c.row;
}

//==============================================================================
TEST (PresetChoice, OnlyRealProgramsAreChosenAndEachCanBe)
{
    useNoPresetFolders();
    std::set<juce::String> seen;

    // 200 seeded runs give each of the three real candidates many chances to be drawn; seen
    // collects which ones were.
    for (int run = 0; run < 200; ++run)
    {
        PresetTestPlugin::Options o;
        o.parameters = named ({ "Program Slot" });
        // Each program sets Program Slot to its value, 0.1 times its index. The unnamed program at
        // index 2 is reported as Program 3, while Init at 0 and Default at 3 are not candidates.
        o.programs = { { "Init", 0.0f }, { "Warm Hall", 0.1f }, { "", 0.2f }, { "Default", 0.3f }, { "Big Room", 0.4f } };
        PresetTestPlugin plugin (o);

        auto random = seeded (run);
        const auto choice = choosePresetOrDefault (plugin, describe ("Preset Test"), rate, block, random);
        const std::map<juce::String, int> expected { { "Warm Hall", 1 }, { "Program 3", 2 }, { "Big Room", 4 } };
        ASSERT_EQ (expected.count (choice.presetName), 1u) << choice.presetName;
        EXPECT_TRUE (choice.chosen);
        EXPECT_EQ (choice.index, expected.at (choice.presetName));
        EXPECT_EQ (choice.of, 5);
        EXPECT_EQ (plugin.getCurrentProgram(), choice.index);
        // The slot value proves the switch really reached the plug-in: index 4 gives 0.4.
        EXPECT_FLOAT_EQ (plugin.parameter (0).value, 0.1f * (float) choice.index);
        EXPECT_FALSE (plugin.programsSelected.contains (3)) << "Default is never tried";
        seen.insert (choice.presetName);
    }

    // All three must turn up, so a choice that always lands on the same program fails here.
    EXPECT_EQ (seen.size(), 3u);
}

TEST (PresetChoice, ProgramsThatDoNotTakeArePassedOver)
{
    useNoPresetFolders();

    // refuses keeps the plug-in on program 0 whatever is selected. throwing is the index of the
    // program whose selection throws, or -1 for none.
    struct Case { const char* row; std::vector<PresetTestPlugin::Program> programs; bool refuses; int throwing; juce::String expected; int index; };
    const Case cases[] = {
        // program 1 fails, so program 2 is the only one that can be chosen
        { "a program that changes nothing", { { "Init", 0.0f }, { "Same", 0.0f }, { "Other", 0.5f } }, false, -1, "Other", 2 },
        { "a program that throws",          { { "Init", 0.0f }, { "Boom", 0.3f }, { "Other", 0.5f } }, false, 1,  "Other", 2 },
        { "a plug-in that stays on program 0", { { "Init", 0.0f }, { "Warm", 0.5f } }, true, -1, "Init", 0 },
    };

    for (auto& c : cases)
    {
        // Twenty runs per row: with at most one program that takes, every draw must end at the
        // same answer.
        for (int run = 0; run < 20; ++run)
        {
            PresetTestPlugin::Options o;
            o.parameters = named ({ "Program Slot" });
            o.programs = c.programs;
            o.refusesPrograms = c.refuses;
            o.throwingProgram = c.throwing;
            PresetTestPlugin plugin (o);

            const auto choice = choose (plugin);
            EXPECT_EQ (choice.presetName, c.expected) << c.row;
            EXPECT_EQ (choice.index, c.index) << c.row;
            EXPECT_EQ (choice.of, (int) c.programs.size()) << c.row;
        }
    }
}

TEST (PresetChoice, NothingToChooseGivesTheFirstProgramAsItCame)
{
    useNoPresetFolders();

    struct Case { const char* row; std::vector<PresetTestPlugin::Program> programs; juce::String expected; int of; };
    // A plug-in with no programs is reported as one program named Default state, and a program
    // name is trimmed of spaces. When every program is a default one, the first, Init, is kept
    // under its own name.
    const Case cases[] = {
        { "one nameless program",     {},                                        "Default state", 1 },
        { "one named program",        { { "  Factory  ", -1.0f } },              "Factory",       1 },
        { "only default programs",    { { "Init", -1.0f }, { "Default", 0.5f } }, "Init",         2 },
    };

    for (auto& c : cases)
    {
        PresetTestPlugin::Options o;
        o.parameters = { { "Output Volume", {} }, { "Stuck", {}, false } };   // neither may move
        o.programs = c.programs;
        PresetTestPlugin plugin (o);
        // A distinct value that shows the plug-in is back where it began once the choice is done.
        plugin.parameter (0).value = 0.25f;

        const auto choice = choose (plugin);
        EXPECT_TRUE (choice.chosen) << c.row;
        EXPECT_EQ (choice.presetName, c.expected) << c.row;
        EXPECT_EQ (choice.index, 0) << c.row;
        EXPECT_EQ (choice.of, c.of) << c.row;
        EXPECT_EQ (plugin.getCurrentProgram(), 0) << c.row;
        EXPECT_EQ (plugin.parameter (0).value, 0.25f) << c.row << ": the entry state is back";
        EXPECT_EQ (plugin.moved(), juce::StringArray()) << c.row;
        // No probe runs because both parameters are barred from moving, so there are no random
        // settings to try.
        EXPECT_EQ (plugin.probes, 0) << c.row;
    }
}

//==============================================================================
TEST (PresetChoice, ParametersToMove)
{
    // Class numbers as this test writes them; the rows pass plain ints to chooseParametersToMove.
    constexpr int leave = 0, other = 1, shaping = 2;

    struct Case { const char* row; std::vector<int> classes; std::vector<size_t> expected; };
    // Sound-shaping indices come first in order, capped at 12. If fewer than four are found,
    // others fill the list in index order up to four, so 1 and 4 are joined by 0 and 2.
    // Leave-alone indices never appear.
    const Case cases[] = {
        { "only the first 12 sound-shaping", std::vector<int> (20, shaping), { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "two others make up four",         { other, shaping, other, other, shaping, other }, { 1, 4, 0, 2 } },
        { "never one to leave alone",        { leave, other, leave, shaping }, { 3, 1 } },
        { "nothing to move",                 { leave, leave }, {} },
        { "four sound-shaping need no other", { shaping, other, shaping, shaping, shaping }, { 0, 2, 3, 4 } },
    };

    for (auto& c : cases)
        EXPECT_EQ (chooseParametersToMove (c.classes), c.expected) << c.row;
}

TEST (PresetChoice, RandomValuesKeepContinuousControlsMostlyInTheMiddle)
{
    juce::Random random (1234);
    int middle = 0, steppedMiddle = 0;
    // With 20000 draws the spread of a share near 0.875 is about the square root of 0.875 times
    // 0.125 over 20000, roughly 0.0023, well inside the 0.02 allowed.
    constexpr int draws = 20000;

    for (int i = 0; i < draws; ++i)
    {
        const auto v = randomisedValue (false, random);
        ASSERT_TRUE (v >= 0.0f && v <= 1.0f);
        middle += v >= 0.3f && v <= 0.8f ? 1 : 0;

        const auto s = randomisedValue (true, random);
        ASSERT_TRUE (s >= 0.0f && s <= 1.0f);
        steppedMiddle += s >= 0.3f && s <= 0.8f ? 1 : 0;
    }

    // Three in four draws from 0.3..0.8, the fourth from anywhere (half of which lands there too).
    EXPECT_NEAR ((double) middle / draws, 0.75 + 0.25 * 0.5, 0.02);
    // Stepped values are expected to land in the band as often as its width, 0.5 of the whole
    // range.
    EXPECT_NEAR ((double) steppedMiddle / draws, 0.5, 0.02);
}

TEST (PresetChoice, JudgingTheProbeOfRandomSettings)
{
    const auto probe = [] (bool processed, double in, double out, bool threw = false)
    {
        AudioProbeResult r;
        r.processed = processed;
        r.inputRms = in;
        r.outputRms = out;
        r.threw = threw;
        return r;
    };

    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // The rows imply a probe of 16 blocks, with blocks shorter than 64 counted as 64. Sixteen
    // times 512 is 8192, so a silent plug-in needs at least 8192 samples of latency, and sixteen
    // times 64 is 1024. Loudness is output RMS over input RMS: 15 passes and 20 fails, and 0.0001
    // over 0.1, a thousandth, fails. Zero input, or no processing without a throw, is not judged
    // unusable here.
    struct Case { const char* row; AudioProbeResult result; int latency; int blockSize; bool unusable; };
    const Case cases[] = {
        { "unity",                           probe (true, 0.1, 0.1),      0,    512, false },
        { "15 times louder is still fine",   probe (true, 0.1, 1.5),      0,    512, false },
        { "20 times louder",                 probe (true, 0.1, 2.0),      0,    512, true },
        { "infinite",                        probe (true, 0.1, inf),      0,    512, true },
        { "not a number",                    probe (true, 0.1, nan),      0,    512, true },
        { "a thousandth",                    probe (true, 0.1, 0.0001),   0,    512, true },
        { "just above a thousandth",         probe (true, 0.1, 0.00011),  0,    512, false },
        { "silent, latency below the probe", probe (true, 0.1, 0.0),      8191, 512, true },
        { "silent, latency as long as it",   probe (true, 0.1, 0.0),      8192, 512, false },
        { "short blocks count as 64",        probe (true, 0.1, 0.0),      1024, 32,  false },
        { "no input heard",                  probe (true, 0.0, 5.0),      0,    512, false },
        { "not processed: no audio buses",   probe (false, 0.0, 0.0),     0,    512, false },
        { "the plug-in threw",               probe (false, 0.0, 0.0, true), 0,  512, true },
    };

    for (auto& c : cases)
        EXPECT_EQ (isUnusableProbe (c.result, c.latency, c.blockSize), c.unusable) << c.row;
}

TEST (PresetChoice, RandomisingMovesTheRightParameters)
{
    useNoPresetFolders();

    struct Case { const char* row; std::vector<PresetTestParameter::Options> parameters; int bypass; juce::StringArray moved; };

    // Twenty sound-shaping parameters meet the cap of 12. Two sound-shaping with five others meet
    // the fill up to four.
    auto twentyDrives = named (numbered ("Drive", 20));
    auto twoAndFive = named (numbered ("Drive", 2));
    for (auto& o : named (numbered ("Other", 5)))
        twoAndFive.push_back (o);

    // Each of these is barred for a different reason. The first is the bypass parameter by index,
    // though its name reads like a drive. The next two carry the flags the test plug-in uses to
    // forbid moving. Bypass and Output Gain are left alone by their names, so only Tone may move.
    std::vector<PresetTestParameter::Options> neverMoved = {
        { "Drive Bypassed", {} }, { "Drive Fixed", {}, false }, { "Drive Meta", {}, true, true },
        { "Bypass", {} }, { "Output Gain", {} }, { "Tone", {} },
    };

    const Case cases[] = {
        { "20 sound-shaping: the first 12", twentyDrives, -1, numbered ("Drive", 12) },
        { "2 sound-shaping, 5 other: 4",    twoAndFive,   -1, { "Drive 1", "Drive 2", "Other 1", "Other 2" } },
        { "bypass, fixed, meta, levels",    neverMoved,    0, { "Tone" } },
    };

    for (auto& c : cases)
    {
        PresetTestPlugin::Options o;
        o.parameters = c.parameters;
        o.bypassParameter = c.bypass;
        PresetTestPlugin plugin (o);

        const auto choice = choose (plugin);
        EXPECT_EQ (choice.presetName, "Randomised") << c.row;
        EXPECT_EQ (choice.index, 0) << c.row;
        EXPECT_EQ (choice.of, 1) << c.row;
        EXPECT_EQ (plugin.moved(), c.moved) << c.row;
        // One probe: the first random settings passed, so no second try was needed.
        EXPECT_EQ (plugin.probes, 1) << c.row;
    }
}

TEST (PresetChoice, RandomSettingsTheProbeRejects)
{
    useNoPresetFolders();

    struct Case { const char* row; float gain; int latency; bool throwsOnAudio; bool frozen; juce::String expected; int probes; };
    // A gain of 20 fails the loudness check each time, and three tries use three probes before
    // giving up. Silence with latency 100 fails, while latency 8192 passes on the first probe. A
    // frozen plug-in shows no change after setting, so no probe runs at all.
    const Case cases[] = {
        { "20 times louder, three times",  20.0f, 0,    false, false, "Default state", 3 },
        { "silent",                        0.0f,  100,  false, false, "Default state", 3 },
        { "silent but with long latency",  0.0f,  8192, false, false, "Randomised",    1 },
        { "throws on audio",               1.0f,  0,    true,  false, "Default state", 3 },
        { "ignores its parameters",        1.0f,  0,    false, true,  "Default state", 0 },
    };

    for (auto& c : cases)
    {
        PresetTestPlugin::Options o;
        o.parameters = named ({ "Drive", "Tone" });
        for (auto& p : o.parameters)
            p.frozen = c.frozen;
        o.gain = c.gain;
        o.latency = c.latency;
        o.throwsOnAudio = c.throwsOnAudio;
        PresetTestPlugin plugin (o);
        // Entry value, checked after any rejection to show the plug-in was put back.
        plugin.parameter (0).value = 0.125f;

        const auto choice = choose (plugin);
        EXPECT_EQ (choice.presetName, c.expected) << c.row;
        EXPECT_EQ (plugin.probes, c.probes) << c.row;

        if (c.expected != "Randomised")
        {
            EXPECT_EQ (plugin.parameter (0).value, 0.125f) << c.row << ": back to the entry state";
            EXPECT_EQ (choice.index, 0) << c.row;
        }

        // One set of the parameter shows that a change that does not take is not retried.
        if (c.frozen)
            EXPECT_EQ (plugin.parameter (0).sets, 1) << c.row << ": one attempt only";
    }
}

//==============================================================================
TEST (PresetChoice, AMakersPresetComesFirst)
{
    // Under the shared folder the layout is maker name, then plug-in name, matching the
    // description passed to the choice below.
    const auto shared = tesk::test::makeTempFolder ("shared");
    const auto product = shared.getChildFile ("Valhalla DSP, LLC/Fake Verb");
    ASSERT_TRUE (product.createDirectory());
    ASSERT_TRUE (product.getChildFile ("Bright.vpreset").replaceWithText (
        "<Preset pluginVersion=\"1.2\" presetName=\"Bright\" Decay=\"0.7\" pre_delay=\"12 ms\" Unknown=\"0.5\"/>"));

    setStandardPresetFoldersForTesting ({});
    setMakerPresetFoldersForTesting ({ { shared }, {} });

    PresetTestPlugin::Options o;
    // Decay Time stays at 0: the Decay attribute goes to the parameter named exactly Decay.
    // pre_delay reaches the one whose ID is PreDelay, and Unknown matches nothing and is dropped.
    o.parameters = { { "Decay Time", "11" }, { "Decay", "12" }, { "Pre", "PreDelay" } };
    o.programs = { { "Init", 0.0f }, { "Warm", 0.9f } };
    PresetTestPlugin plugin (o);

    const auto choice = choosePresetOrDefault (plugin, describe ("Fake Verb", "Valhalla DSP, LLC"), rate, block);
    EXPECT_EQ (choice.presetName, "Bright");
    EXPECT_EQ (choice.index, 0);
    // A maker preset is reported as a choice of one, not as one of the plug-in's programs.
    EXPECT_EQ (choice.of, 1);
    EXPECT_EQ (plugin.values(), (std::vector<float> { 0.0f, 0.7f, 0.12f })) << "by name, by ID, and as text";
    EXPECT_EQ (plugin.programsSelected, juce::Array<int> { 0 }) << "no program tried";
}

TEST (PresetChoice, AnExceptionWhileTheChangeIsJudgedReachesTheCaller)
{
    useNoPresetFolders();

    PresetTestPlugin::Options o;
    o.parameters = named ({ "Drive" });
    // Reading Drive throws, so the failure comes while the choice compares states rather than
    // while it sets them.
    o.parameters[0].throwsOnRead = true;
    PresetTestPlugin plugin (o);

    EXPECT_ANY_THROW (choose (plugin));

    // firstProgramAfterFailure is the fallback a caller uses after such a throw. It reports the
    // entry program as Default state, one of one.
    const auto fallback = firstProgramAfterFailure (plugin);
    EXPECT_TRUE (fallback.chosen);
    EXPECT_EQ (fallback.presetName, "Default state");
    EXPECT_EQ (fallback.index, 0);
    EXPECT_EQ (fallback.of, 1);
}
