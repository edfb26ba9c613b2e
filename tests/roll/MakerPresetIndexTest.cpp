// The makers' preset files found for a plug-in type, in folders of the test's own.

#include "core/SafeJson.h"
#include "roll/MakerPresetIndex.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    using namespace tesk::roll;

    // The default file path names no maker folder, so maker matching rests on the name and maker
    // fields unless a row passes a path.
    juce::PluginDescription describe (const juce::String& name, const juce::String& maker,
                                      const juce::String& file = "/plugins/x.vst3")
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = maker;
        d.fileOrIdentifier = file;
        return d;
    }

    void writeFile (const juce::File& file, const juce::String& text = "x")
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    // Each entry becomes kind number, colon and preset name, sorted with case, so the expectations
    // do not depend on the order files are found; a leading '.' sorts before letters.
    juce::StringArray namesOf (const std::vector<ProprietaryPresetEntry>& entries)
    {
        juce::StringArray names;
        for (auto& e : entries)
            names.add (juce::String (e.kind) + ":" + e.presetName);
        names.sort (false);
        return names;
    }

    // The first product's presets are spread over two sections and include presets that are
    // skipped, so numbering can be checked across sections.
    const char* const lohiJson = R"({
      "LH3X": { "sections": [
        { "presets": [ { "name": "Warm", "values": { "1": "3 dB" } },
                       { "name": "Init", "values": { "1": "0" } },
                       { "name": "Bright", "values": { "2": "On" } } ] },
        { "presets": [ { "name": "No Values" },
                       { "name": 42, "values": { "x": "1" } } ] } ] },
      "MM3X": { "sections": [ { "presets": [ { "name": "Elsewhere", "values": {} } ] } ] }
    })";
}

TEST (MakerPresetIndex, MatchingProductFolders)
{
    const auto root = tesk::test::makeTempFolder ("makers");
    for (auto* name : { "Spectra Lab V", "Jet-8 V4", "GLASS-KEYS", ".Hidden Keys" })
        ASSERT_TRUE (root.getChildFile (name).createDirectory());
    writeFile (root.getChildFile ("Glass Keys"), "a file, not a folder");
    ASSERT_TRUE (root.getChildFile ("GLASS-KEYS").createSymbolicLink (root.getChildFile ("Linked Keys"), true));

    struct Case { const char* product; juce::StringArray expected; };
    // From the rows: a trailing " V" on the folder is allowed but a longer version suffix is not;
    // case, hyphens, a parenthesised part and a leading dot are ignored; a regular file of the
    // same name is no match; a symbolic link to a folder is found under the link's own name.
    const Case cases[] = {
        { "Spectra Lab",         { "Spectra Lab V" } },
        { "Jet-8 V",             {} },
        { "Glass Keys (Stereo)", { "GLASS-KEYS" } },
        { "Hidden Keys",         { ".Hidden Keys" } },
        { "Linked Keys",         { "Linked Keys" } },
    };

    for (auto& c : cases)
    {
        juce::StringArray found;
        for (auto& folder : matchingProductDirectories (root, c.product))
            found.add (folder.getFileName());
        EXPECT_EQ (found, c.expected) << c.product;
    }

    // A missing root gives no folders rather than a failure.
    EXPECT_TRUE (matchingProductDirectories (root.getChildFile ("missing"), "Spectra Lab").empty());
}

TEST (MakerPresetIndex, GoodhertzPresetsAreNumberedAcrossSections)
{
    const juce::File file ("/presets/PBPresets.json");
    // value_or hands a failed parse to the reader as a void var.
    const auto entries = goodhertzPresetEntries (tesk::parseJsonSafely (lohiJson).value_or (juce::var()), "LH3X", file);

    struct Row { const char* name; int number; };
    // indexInFile counts every preset of the product across both sections, skipped ones included:
    // Warm 0, Init 1 (dropped), Bright 2, No Values 3 (dropped), and the numeric name 42 at 4,
    // given as text.
    const Row expected[] = { { "Warm", 0 }, { "Bright", 2 }, { "42", 4 } };

    ASSERT_EQ (entries.size(), std::size (expected));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].kind, ProprietaryPresetEntry::goodhertzPreset);
        EXPECT_EQ (entries[i].presetName, expected[i].name);
        EXPECT_EQ (entries[i].indexInFile, expected[i].number);
        EXPECT_EQ (entries[i].file, file);
        EXPECT_NE (entries[i].values.getDynamicObject(), nullptr);
    }

    // Members missing or of the wrong type give nothing.
    for (auto* text : { "[]", "{}", R"({"LH3X": []})", R"({"LH3X": {"sections": {}}})",
                        R"({"LH3X": {"sections": [{"presets": {}}, 7]}})",
                        R"({"LH3X": {"sections": [{"presets": [{"name": "A", "values": [1]}]}]}})" })
        EXPECT_TRUE (goodhertzPresetEntries (tesk::parseJsonSafely (text).value_or (juce::var()), "LH3X", file).empty()) << text;
}

TEST (MakerPresetIndex, EachMakersFilesInTheirFolders)
{
    const auto shared = tesk::test::makeTempFolder ("shared");
    const auto user = tesk::test::makeTempFolder ("user");

    // Files of the RIFF-preset kind are looked for only under this subfolder of the product
    // folder, searched recursively.
    const auto nks = shared.getChildFile ("Arturia/Spectra Lab V/Third Party/Native Instruments/presets");
    writeFile (nks.getChildFile ("Bass/Deep.nksf"));
    writeFile (nks.getChildFile ("Lead.NKSF"));
    writeFile (nks.getChildFile (".Hidden.nksf"));
    writeFile (nks.getChildFile ("Default.nksf"));
    writeFile (nks.getChildFile ("Notes.txt"));
    writeFile (shared.getChildFile ("Arturia/Spectra Lab V/Outside.nksf"));
    // A link from inside the tree back to its top; each file is still expected exactly once.
    ASSERT_TRUE (nks.createSymbolicLink (nks.getChildFile ("Bass/loop"), true));

    writeFile (shared.getChildFile ("Valhalla DSP, LLC/Supermassive/Factory/Big.vpreset"));
    writeFile (user.getChildFile ("Valhalla DSP, LLC/Supermassive/Mine.vpreset"));
    writeFile (user.getChildFile ("Valhalla DSP, LLC/Supermassive/Init.vpreset"));
    writeFile (user.getChildFile ("Valhalla DSP, LLC/Room/Other.vpreset"));

    writeFile (shared.getChildFile ("Goodhertz/LH3X/PBPresets.json"), lohiJson);

    setMakerPresetFoldersForTesting ({ { shared }, { user } });
    const auto folders = makerPresetFolders();

    struct Case { const char* row; juce::PluginDescription description; juce::StringArray expected; };
    // Extensions match ignoring case and hidden files count, but Default, Init, other extensions
    // and files outside the subfolder are left out. A maker is matched by the maker field, even
    // one shorter than the folder name, by a folder named in the plug-in's path, or by the type's
    // name, and entries come from both the shared and the user folders.
    const Case cases[] = {
        { "Arturia by maker",          describe ("Spectra Lab", "Arturia"),     { "0:.Hidden", "0:Deep", "0:Lead" } },
        { "Arturia by file",           describe ("Spectra Lab", "", "/Arturia/Spectra Lab.vst3"), { "0:.Hidden", "0:Deep", "0:Lead" } },
        { "Valhalla, both folders",    describe ("ValhallaSupermassive", ""),   { "1:Big", "1:Mine" } },
        { "Valhalla by maker",         describe ("Supermassive", "Valhalla DSP"), { "1:Big", "1:Mine" } },
        { "Goodhertz by name",         describe ("Ghz Lohi 3", ""),             { "3:42", "3:Bright", "3:Warm" } },
        { "Goodhertz, no such product", describe ("Ghz Tupe 3", "Goodhertz"),   {} },
        { "another maker",             describe ("Spectra Lab", "Someone"),     {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (namesOf (findProprietaryPresetEntries (c.description, folders)), c.expected) << c.row;
}

TEST (MakerPresetIndex, APresetFileThatIsNotARegularFileOrTooLargeGivesNothing)
{
    const auto shared = tesk::test::makeTempFolder ("shared");
    const auto lohi = shared.getChildFile ("Goodhertz/LH3X/PBPresets.json");
    const auto tupe = shared.getChildFile ("Goodhertz/TP3X/PBPresets.json");
    const auto deep = shared.getChildFile ("Goodhertz/LS3X/PBPresets.json");
    ASSERT_TRUE (lohi.getParentDirectory().createDirectory());
    // Opening a FIFO for reading with no writer would wait, so the test finishing with no entries
    // shows it is passed over.
    ASSERT_EQ (::mkfifo (lohi.getFullPathName().toRawUTF8(), 0600), 0);
    // Valid JSON padded past 8 MiB, then JSON nested 200000 levels deep; both are expected to give
    // nothing.
    writeFile (tupe, juce::String (lohiJson).replace ("LH3X", "TP3X") + juce::String::repeatedString (" ", 8 * 1024 * 1024));
    writeFile (deep, "{\"LS3X\": " + juce::String::repeatedString ("[", 200000) + "}");

    const MakerPresetFolders folders { { shared }, {} };

    for (auto* name : { "Ghz Lohi 3", "Ghz Tupe 3", "Ghz Lossy 3" })
        EXPECT_TRUE (findProprietaryPresetEntries (describe (name, "Goodhertz"), folders).empty()) << name;
}

TEST (MakerPresetIndex, ATypesListIsFoundOnceEvenWhenEmpty)
{
    const auto shared = tesk::test::makeTempFolder ("shared");
    const auto product = shared.getChildFile ("Valhalla DSP, LLC/Valhalla Room");
    writeFile (product.getChildFile ("Hall.vpreset"));
    setMakerPresetFoldersForTesting ({ { shared }, {} });

    const auto room = describe ("Valhalla Room", "Valhalla DSP");
    const auto plate = describe ("Valhalla Plate", "Valhalla DSP", "/plugins/plate.vst3");

    // The first answer for each type is kept, the empty one for plate included.
    EXPECT_EQ (namesOf (getProprietaryPresetEntries (room)), juce::StringArray ("1:Hall"));
    EXPECT_TRUE (getProprietaryPresetEntries (plate).empty());

    // What changes on disk later is not seen by this process.
    ASSERT_TRUE (product.deleteRecursively());
    writeFile (shared.getChildFile ("Valhalla DSP, LLC/Valhalla Plate/Bright.vpreset"));

    // After the disk changes, both types still get their first answers.
    EXPECT_EQ (namesOf (getProprietaryPresetEntries (room)), juce::StringArray ("1:Hall"));
    EXPECT_TRUE (getProprietaryPresetEntries (plate).empty());

    // Another type (another key) is looked for afresh.
    EXPECT_EQ (namesOf (getProprietaryPresetEntries (describe ("Valhalla Plate", "Valhalla DSP", "/elsewhere/plate.vst3"))),
               juce::StringArray ("1:Bright"));
}
