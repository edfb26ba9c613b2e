// How a maker's preset reaches a plug-in's parameters.

#include "support/PresetTestPlugin.h"
#include "roll/MakerPresetLoading.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    using namespace tesk::roll;

    // Parameters as a plug-in might list them; entry 3 is a gap in the list.
    const std::vector<ParameterLabel> labels = {
        { true, "Decay Time", "10" },
        { true, "Pre-Delay", "11" },
        { true, "Mix", "" },
        { false, "Mix", "12" },
        { true, "Mode", "mode_id" },
        { true, "Decay", "1" },
    };

    // An assignment reads index=number when a value in range was read, or index='text' when the
    // text is left for the plug-in to read.
    juce::String describeAssignments (const std::vector<ParameterAssignment>& assignments)
    {
        juce::StringArray parts;
        for (auto& a : assignments)
            parts.add (juce::String (a.parameter) + "=" + (a.value.has_value() ? juce::String (*a.value) : "'" + a.text + "'"));
        return parts.joinIntoString (" ");
    }

    // juce::JSON::parse gives a void var for text it cannot parse.
    juce::var json (const char* text)     { return juce::JSON::parse (text); }
}

TEST (MakerPresetLoading, ValhallaValuesByNameOrId)
{
    struct Case { const char* xml; const char* expected; };
    // Attribute names match a parameter's name or ID with case, underscores, spaces and hyphens
    // ignored, and gap entries never match. A number is used only if it lies in 0 to 1 after
    // lenient reading, as " 0.5 dB" shows; anything else goes as text. pluginVersion, presetName,
    // "_" and unknown names assign nothing, and two attributes reaching one parameter both stay,
    // in order.
    const Case cases[] = {
        { R"(<p DecayTime="0.25"/>)",                          "0=0.25" },
        { R"(<p decay_time="1"/>)",                            "0=1" },
        { R"(<p PRE_DELAY="0"/>)",                             "1=0" },
        { R"(<p modeid="0.5"/>)",                              "4=0.5" },                 // by the ID's canonical form
        { R"(<p Mix="0.3"/>)",                                 "2=0.3" },                 // the gap is never chosen
        { R"(<p Decay="0.5"/>)",                               "5=0.5" },
        { R"(<p DecayTime="2.5"/>)",                           "0='2.5'" },               // out of range: the plug-in reads it
        { R"(<p DecayTime="-0.1"/>)",                          "0='-0.1'" },
        { R"(<p DecayTime="3.2 s"/>)",                         "0='3.2 s'" },
        { R"(<p DecayTime=" 0.5 dB"/>)",                       "0=0.5" },                 // read leniently
        { R"(<p DecayTime=".75"/>)",                           "0=0.75" },
        { R"(<p DecayTime="1e5"/>)",                           "0='1e5'" },
        { R"(<p Mode="Hall"/>)",                               "4='Hall'" },              // not a number: the plug-in reads it
        { R"(<p DecayTime="nan"/>)",                           "0='nan'" },
        { R"(<p DecayTime="-Hall"/>)",                         "0='-Hall'" },
        { R"(<p pluginVersion="0.5" presetName="0.5" _="0.5" Unknown="0.5"/>)", "" },
        { R"(<p Mix="0.3" Mix_="0.4"/>)",                      "2=0.3 2=0.4" },
    };

    for (auto& c : cases)
    {
        const auto root = juce::parseXML (c.xml);
        ASSERT_NE (root, nullptr) << c.xml;
        EXPECT_EQ (describeAssignments (valhallaAssignments (*root, labels)), c.expected) << c.xml;
    }
}

TEST (MakerPresetLoading, GoodhertzValuesByIdOrPosition)
{
    struct Case { const char* values; const char* expected; };
    // A key matches an ID first and, only if made of digits alone, a position; gaps and positions
    // past the end, even huge ones, assign nothing. Every value becomes text, a JSON true as '1',
    // for the plug-in's own parameter to read.
    const Case cases[] = {
        { R"({"11": "3 dB"})",          "1='3 dB'" },
        { R"({"1": "x"})",              "5='x'" },           // an ID wins over a position
        { R"({"mode_id": "Hall"})",     "4='Hall'" },
        { R"({"2": 0.5})",              "2='0.5'" },         // position 2 (its ID is empty)
        { R"({"3": "x"})",              "" },                // position 3 is a gap
        { R"({"6": "x", "99999999999": "x"})", "" },         // beyond the list
        { R"({"Mode": "x", "x1": "x", "-1": "x", "1.0": "x", " 1": "x"})", "" },   // not digits alone
        { R"({"0": true, "4": 2})",     "0='1' 4='2'" },     // values are read as the framework writes them

    };

    for (auto& c : cases)
        EXPECT_EQ (describeAssignments (goodhertzAssignments (json (c.values), labels)), c.expected) << c.values;

    // A JSON array or a void var is not a values object and assigns nothing.
    EXPECT_TRUE (goodhertzAssignments (json ("[1, 2]"), labels).empty());
    EXPECT_TRUE (goodhertzAssignments (juce::var(), labels).empty());
}

TEST (MakerPresetLoading, FilesThatCannotBeLoaded)
{
    const auto folder = tesk::test::makeTempFolder ("files");
    // EXPECT because a fatal ASSERT cannot be used in a lambda that returns a value.
    const auto file = [&] (const char* name, const juce::String& text)
    {
        auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    };

    const auto good = file ("Good.vpreset", R"(<p Drive="0.5"/>)");
    // Content that loads in the good file, so only the size keeps this one from loading.
    const auto huge = file ("Huge.vpreset", R"(<p Drive="0.5"/>)" + juce::String::repeatedString (" ", 8 * 1024 * 1024));
    const auto fifo = folder.getChildFile ("Pipe.vpreset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case { const char* row; ProprietaryPresetEntry entry; bool loads; };
    // Loading is true only when something was assigned: "nothing matches" fails though the file
    // parses, and a DOCTYPE is refused even though its entity would supply a good value.
    const Case cases[] = {
        { "a good file",                 { ProprietaryPresetEntry::valhallaFile, good }, true },
        { "larger than 8 MiB",           { ProprietaryPresetEntry::valhallaFile, huge }, false },
        { "a FIFO",                      { ProprietaryPresetEntry::valhallaFile, fifo }, false },
        { "missing",                     { ProprietaryPresetEntry::valhallaFile, folder.getChildFile ("None.vpreset") }, false },
        { "empty",                       { ProprietaryPresetEntry::valhallaFile, file ("Empty.vpreset", "") }, false },
        { "not XML",                     { ProprietaryPresetEntry::valhallaFile, file ("Text.vpreset", "Drive=0.5") }, false },
        { "no attributes",               { ProprietaryPresetEntry::valhallaFile, file ("Bare.vpreset", "<p><Drive>0.5</Drive></p>") }, false },
        { "a document type",             { ProprietaryPresetEntry::valhallaFile, file ("Dtd.vpreset", "<!DOCTYPE p [<!ENTITY e \"0.5\">]><p Drive=\"&e;\"/>") }, false },
        { "nothing matches",             { ProprietaryPresetEntry::valhallaFile, file ("Odd.vpreset", R"(<p Colour="0.5"/>)") }, false },
        { "an NKS file without RIFF",    { ProprietaryPresetEntry::nksFile, file ("Bad.nksf", juce::String::repeatedString ("x", 64)) }, false },
        { "an NKS file that is a FIFO",  { ProprietaryPresetEntry::nksFile, fifo }, false },
    };

    for (auto& c : cases)
    {
        // A fresh plug-in per row with one parameter, Drive, ID "1", so no row sees another's
        // change.
        tesk::test::PresetTestPlugin::Options o;
        o.parameters = { { "Drive", "1" } };
        tesk::test::PresetTestPlugin plugin (o);

        EXPECT_EQ (loadProprietaryPreset (plugin, c.entry), c.loads) << c.row;
        // A load sets Drive to 0.5; every failure leaves it at 0.
        EXPECT_EQ (plugin.parameter (0).value, c.loads ? 0.5f : 0.0f) << c.row;
        // Makers' presets reach the plug-in through its parameters, never through a whole-state
        // restore.
        EXPECT_EQ (plugin.stateRestores, 0) << c.row;
    }
}

TEST (MakerPresetLoading, AGoodhertzPresetGoesThroughTheParametersOwnReading)
{
    tesk::test::PresetTestPlugin::Options o;
    // IDs 7, 8 and 9 cannot be mistaken for positions 0 to 2, so the rows tell ID from position.
    o.parameters = { { "Gain", "7" }, { "Tilt", "8" }, { "Mix", "9" } };
    tesk::test::PresetTestPlugin plugin (o);

    ProprietaryPresetEntry entry;
    entry.kind = ProprietaryPresetEntry::goodhertzPreset;
    // "8" is Tilt's ID, "2" is Mix's position, and "Gain" is a name, which is not a key.
    entry.values = json (R"({"8": "25 %", "2": "250", "Gain": "40"})");

    ASSERT_TRUE (loadProprietaryPreset (plugin, entry));
    EXPECT_EQ (plugin.values(), (std::vector<float> { 0.0f, 0.25f, 1.0f })) << "by ID, by position (held to 1), never by an unknown name";
    // Only the two assigned parameters are reported as moved, Tilt then Mix.
    EXPECT_EQ (plugin.moved(), juce::StringArray ({ "Tilt", "Mix" }));
}
