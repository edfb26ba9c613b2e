// Chain presets: names from the page, saving, loading and deleting ".teskchain" files, and
// preset files that cannot be read.

#include "CatalogueSetup.h"
#include "LoadTestSupport.h"
#include "ProcessorTestAccess.h"
#include "engine/PresetFiles.h"

#include <sys/stat.h>

namespace
{
    using namespace tesk::test;
    using Access = TeskProcessorTestAccess;
}

// Runs every name through both presetFileName and presetFileIn so the two mappings are checked
// together. A non-empty mapping must land directly inside the folder with ".teskchain" added. An
// empty mapping must give a default juce::File, never a path of any kind.
TEST (ChainPreset, NamesFromThePageAlwaysGiveAFileInsideThePresetFolder)
{
    const auto folder = makeTempFolder ("presets");

    // Worked rows: " a:b/c " loses its outer spaces, the colon and the slash, giving "abc".
    // "../../etc/passwd" keeps its dots but loses the slashes, so it stays one file name inside
    // the folder. The 200-character name is cut to 128. Names that reduce to "." or "..", or that
    // hold only spaces, control characters or the listed symbols, map to nothing.
    struct Row { juce::String name; juce::String fileName; };     // empty: no file
    // " . . " trims to ". ." and is kept, because it is neither "." nor "..". A leading "~" is
    // kept as an ordinary character. A leading two-byte UTF-8 sequence is dropped while the rest
    // of the text stays.
    const Row rows[] = {
        { " a:b/c ",                            "abc" },
        { "Warm  Hall",                         "Warm  Hall" },
        { "~x",                                 "~x" },
        { "~",                                  "~" },
        { "../../etc/passwd",                   "....etcpasswd" },
        { "a\tb\nc\x7f" "d",                    "abcd" },
        { juce::String (juce::CharPointer_UTF8 ("\xc2\x85" "b\xc3\xa9")), juce::String (juce::CharPointer_UTF8 ("b\xc3\xa9")) },
        { ".",                                  "" },
        { "..",                                 "" },
        { " . . ",                              ". ." },
        { "::",                                 "" },
        { "\"#@,;:<>*^|?\\/",                   "" },
        { "",                                   "" },
        { "   ",                                "" },
        { "\r\n",                               "" },
        { juce::String::repeatedString ("n", 200), juce::String::repeatedString ("n", 128) },
    };

    for (auto& row : rows)
    {
        // The name is quoted so that a failing row shows its leading and trailing spaces.
        SCOPED_TRACE (row.name.quoted());
        EXPECT_EQ (tesk::presetFileName (row.name), row.fileName);

        const auto file = tesk::presetFileIn (folder, row.name);

        if (row.fileName.isEmpty())
        {
            EXPECT_EQ (file, juce::File());
        }
        else
        {
            // The parent is compared with the folder itself, so no mapped name can reach a
            // subfolder or a folder above it.
            EXPECT_EQ (file.getParentDirectory(), folder);
            EXPECT_EQ (file.getFileName(), row.fileName + ".teskchain");
        }
    }
}

// Runs the whole save, replace, load and delete cycle twice: once without the trash files folder
// and once with it. Replacing and deleting log and behave differently depending on that folder.
TEST (ChainPreset, SaveLoadAndDeleteWithAndWithoutATrashFolder)
{
    const auto trash = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash/files");

    for (const bool withTrash : { false, true })
    {
        SCOPED_TRACE (withTrash ? "with a trash folder" : "without a trash folder");

        // Created only for the second pass; each pass ends by deleting it again.
        if (withTrash)
            ASSERT_TRUE (trash.createDirectory().wasOk());

        LogCapture log;
        TeskProcessor p;
        // Snapshot of the list version. Saving, replacing and deleting each raise it by one: 1
        // after the first save, 2 after the replace, 3 after the delete. Loading and refused calls
        // leave it unchanged.
        const auto version = p.presetListVersion;

        // The call returns the cleaned name. That cleaned form, "My Chain1", is the one the list
        // and the log use.
        EXPECT_EQ (p.saveChainPreset (" My: Chain/1 "), "My Chain1");
        const auto file = tesk::presetFolder().getChildFile ("My Chain1.teskchain");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (p.presetNames, juce::StringArray ("My Chain1"));
        EXPECT_EQ (p.presetListVersion, version + 1);
        EXPECT_TRUE (log.messages().contains ("preset: saved My Chain1"));

        // The framework's XML text with CR LF line ends; an empty chain holds only its match.
        const auto text = file.loadFileAsString();
        // A header followed by CR LF twice puts the root element right after one blank line.
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TESK_STATE")) << text;
        EXPECT_EQ (juce::parseXML (text)->getNumChildElements(), 1);

        // Saving the same legal name again replaces the file and still raises the version.
        EXPECT_EQ (p.saveChainPreset ("My Chain1"), "My Chain1");
        EXPECT_EQ (p.presetListVersion, version + 2);
        EXPECT_TRUE (log.messages().contains (withTrash ? "preset: replacing My Chain1 - the one it replaces is in the trash"
                                                        : "preset: replacing My Chain1 - there is no trash to keep the one it replaces"));
        // Removes the replaced copy from the trash, so the check after the delete sees only the
        // deleted file.
        if (withTrash)      // the replaced one is there; the deleted one is looked for below
            ASSERT_TRUE (trash.getChildFile ("My Chain1.teskchain").deleteFile());

        // " My Chain1/" cleans to the same file name, so this load finds the file that was just
        // saved.
        EXPECT_TRUE (p.loadChainPreset (" My Chain1/"));
        EXPECT_EQ (p.presetListVersion, version + 2);
        const auto lines = log.messages();
        // indexOf gives -1 when a line is missing. The check therefore needs the restore line to
        // exist and to come before the "preset: loading" line.
        const auto restoring = lines.indexOf ("state: 0 slot(s) to restore");
        EXPECT_TRUE (restoring >= 0 && restoring < lines.indexOf ("preset: loading My Chain1")) << log.text();

        // With a trash folder the file is moved there; without one it is simply removed. The check
        // two lines below tells the two cases apart.
        EXPECT_TRUE (p.deleteChainPreset ("My Chain1"));
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (trash.getChildFile ("My Chain1.teskchain").existsAsFile(), withTrash);
        EXPECT_TRUE (p.presetNames.isEmpty());
        EXPECT_EQ (p.presetListVersion, version + 3);
        EXPECT_TRUE (log.messages().contains ("preset: deleted My Chain1"));

        // Nothing left to load or delete; a name with no file saves, loads and deletes nothing.
        EXPECT_FALSE (p.loadChainPreset ("My Chain1"));
        EXPECT_FALSE (p.deleteChainPreset ("My Chain1"));
        // " :: " maps to an empty file name. The save returns "", writes nothing and leaves the
        // version unchanged.
        EXPECT_EQ (p.saveChainPreset (" :: "), "");
        EXPECT_FALSE (p.loadChainPreset ("."));
        EXPECT_FALSE (p.deleteChainPreset (".."));
        EXPECT_EQ (p.presetListVersion, version + 3);
        // Four preset lines are checked by name above. A total of five means the whole pass writes
        // only one other line starting "preset: ".
        EXPECT_EQ (linesStarting (log, "preset: ").size(), 5) << log.text();

        // Deleted recursively so that the next pass starts without the folder.
        trash.deleteRecursively();
    }
}

// A slot whose plug-in cannot load still survives being saved to a preset and loaded into a fresh
// processor. It keeps the name from its PLUGIN element and its bypass flag.
TEST (ChainPreset, APresetKeepsTheChainsSlots)
{
    LogCapture log;
    TeskProcessor p;
    const auto gone = "<PLUGIN name=\"Gone Fx\" format=\"VST3\" file=\"/nowhere/Gone Fx.vst3\"/>";
    juce::MemoryBlock block;
    // copyXmlToBinary wraps the document in the framework's binary layout, the form
    // setStateInformation takes from a host. The plug-in file path does not exist.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<TESK_STATE><SLOT bypassed=\"1\">" + juce::String (gone) + "</SLOT></TESK_STATE>"), block);
    p.setStateInformation (block.getData(), (int) block.getSize());
    Access::handleEvents (p);

    // Saved while its plug-in cannot load, loaded into another instance.
    ASSERT_EQ (p.saveChainPreset ("Kept"), "Kept");
    TeskProcessor other;
    // A second processor shows that the slot comes from the file and not from memory shared with
    // the first one.
    EXPECT_TRUE (other.loadChainPreset ("Kept"));
    Access::handleEvents (other);

    const auto view = other.getTeskView();
    ASSERT_EQ (view.slots.size(), 1u);
    EXPECT_EQ (view.slots[0].name, "Gone Fx");
    EXPECT_TRUE (view.slots[0].bypassed);
}

// Each unreadable file makes loadChainPreset return false and write the exact lines in its row.
// Afterwards restoreIdle must hold, and the files must still be listed.
TEST (ChainPreset, APresetFileThatCannotBeReadLeavesTheChainAlone)
{
    LogCapture log;
    TeskProcessor p;
    const auto folder = tesk::presetFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // 100000 nested elements, for the "nested too deeply" check.
    const auto deep = juce::String::repeatedString ("<A>", 100000) + juce::String::repeatedString ("</A>", 100000);
    ASSERT_TRUE (folder.getChildFile ("Words.teskchain").replaceWithText ("no XML here"));
    ASSERT_TRUE (folder.getChildFile ("Other.teskchain").replaceWithText ("<OTHER><SLOT/></OTHER>"));
    ASSERT_TRUE (folder.getChildFile ("Deep.teskchain").replaceWithText (deep));
    ASSERT_TRUE (folder.getChildFile ("Entities.teskchain").replaceWithText ("<!DOCTYPE r [<!ENTITY a \"b\">]><TESK_STATE/>"));
    ASSERT_TRUE (folder.getChildFile ("a:b.teskchain").replaceWithText ("<TESK_STATE/>"));
    // mkfifo creates a named pipe, which is not a regular file. The reader has to refuse it by its
    // type.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Pipe.teskchain").getFullPathName().toRawUTF8(), 0600), 0);

    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    struct Row { const char* name; juce::StringArray lines; };
    // Deep, Entities and Pipe first log a line naming the full path and the cause, then the short
    // "unreadable" line. Words and Other log only the short line.
    const Row rows[] = {
        { "Words",    { "preset: unreadable Words" } },
        { "Other",    { "preset: unreadable Other" } },
        { "Deep",     { "preset: " + path ("Deep.teskchain") + " is nested too deeply", "preset: unreadable Deep" } },
        { "Entities", { "preset: " + path ("Entities.teskchain") + " holds a document type declaration", "preset: unreadable Entities" } },
        { "Pipe",     { "preset: " + path ("Pipe.teskchain") + " is not a regular file", "preset: unreadable Pipe" } },
        { "a:b",      {} },     // listed by its file name, but the name leads to "ab.teskchain"
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto before = log.messages().size();

        EXPECT_FALSE (p.loadChainPreset (row.name));

        auto lines = log.messages();
        // Drops the lines logged before this call, so each row compares only the lines that this
        // load added.
        lines.removeRange (0, before);
        EXPECT_EQ (lines, row.lines);
    }

    Access::handleEvents (p);
    EXPECT_TRUE (Access::restoreIdle (p));

    // Every ".teskchain" file is listed, whatever its content.
    p.saveChainPreset ("Saved");
    // The list uses file names as they stand, so "a:b" appears even though it cannot be loaded.
    // The order is case-insensitive: "a:b" comes before "Deep".
    EXPECT_EQ (p.presetNames, juce::StringArray ({ "a:b", "Deep", "Entities", "Other", "Pipe", "Saved", "Words" }));

    // A presets "folder" that is a file: nothing can be saved.
    folder.deleteRecursively();
    // The preset folder path is now a file, so the folder cannot be created and every save fails.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    EXPECT_EQ (p.saveChainPreset ("Blocked"), "");
    EXPECT_TRUE (log.messages().contains ("preset: cannot create " + folder.getFullPathName()));
}

// Names that map to the file of a preset listed under another name never replace it; a preset
// saved again under its own name is replaced, the one before going to the trash.
TEST (ChainPreset, ANameThatMapsToAnotherPresetsFileNeverReplacesIt)
{
    const auto trash = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash/files");
    ASSERT_TRUE (trash.createDirectory().wasOk());

    LogCapture log;
    TeskProcessor p;
    const auto folder = tesk::presetFolder();
    // 128 characters is the cut-off shown in the first test. That makes prefix + " second" map to
    // the same file as prefix.
    const auto prefix = juce::String::repeatedString ("n", 128);
    const auto note = juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xab"));     // three bytes in UTF-8

    // Each preset's file holds its own mark, so a replaced one shows.
    for (auto name : { juce::String ("ab"), juce::String ("keep"), prefix })
    {
        ASSERT_EQ (p.saveChainPreset (name), name);
        // The file is overwritten with a mark after the save, so any later replacement shows up as
        // changed content.
        ASSERT_TRUE (folder.getChildFile (name + ".teskchain").replaceWithText ("preset " + name));
    }

    struct Row { juce::String name; juce::String saved; juce::String refusal; };     // saved empty: refused
    // "a/b", "a:b" and "a\\b" all map to "ab". "keep " and " keep" trim to "keep". 72 notes give
    // 216 bytes plus 10 for ".teskchain", 226 in all, which is refused. 71 notes give 223 bytes,
    // which is saved. "fresh/one" maps to a new file and returns that file's name, "freshone".
    const Row rows[] = {
        { "a/b",                        "",          "it would replace the preset \"ab\" - choose another name" },
        { "a:b",                        "",          "it would replace the preset \"ab\" - choose another name" },
        { "a\\b",                       "",          "it would replace the preset \"ab\" - choose another name" },
        { "keep ",                      "",          "it would replace the preset \"keep\" - choose another name" },
        { " keep",                      "",          "it would replace the preset \"keep\" - choose another name" },
        { prefix + " second",           "",          "it would replace the preset \"" + prefix + "\" - choose another name" },
        { juce::String::repeatedString (note, 72), "", "the name is too long for a file name" },     // 216 + 10 bytes
        { "fresh/one",                  "freshone",  "" },        // its file is new: saved under the file's name
        { juce::String::repeatedString (note, 71), juce::String::repeatedString (note, 71), "" },     // 213 + 10
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name.quoted());
        EXPECT_EQ (p.saveChainPreset (row.name), row.saved);

        if (row.refusal.isNotEmpty())
        {
            // The log line quotes the name as given. The notice starts with "Preset", repeats the
            // same reason and ends with a full stop.
            const auto line = "preset: not saved \"" + row.name + "\" - " + row.refusal;
            EXPECT_TRUE (log.messages().contains (line)) << log.text();
            EXPECT_EQ (p.getTeskView().notice, "Preset \"" + row.name + "\" not saved - " + row.refusal + ".");
        }
    }

    // A line break in the name stays out of the log line.
    EXPECT_EQ (p.saveChainPreset ("ke\nep"), "");
    // The line break is written as "?". The name still maps to "keep" and is refused.
    EXPECT_TRUE (log.messages().contains ("preset: not saved \"ke?ep\" - it would replace the preset \"keep\" - choose another name"));

    // None of the three marked files was touched by a refused save.
    for (auto name : { juce::String ("ab"), juce::String ("keep"), prefix })
        EXPECT_EQ (folder.getChildFile (name + ".teskchain").loadFileAsString(), "preset " + name) << name;

    // Refused saves move nothing to the trash.
    EXPECT_TRUE (trash.findChildFiles (juce::File::findFiles, false).isEmpty());

    // Under its own name: replaced, the one before in the trash; the notice is cleared.
    EXPECT_EQ (p.saveChainPreset ("ab"), "ab");
    EXPECT_TRUE (folder.getChildFile ("ab.teskchain").loadFileAsString().contains ("<TESK_STATE"));
    EXPECT_EQ (trash.getChildFile ("ab.teskchain").loadFileAsString(), "preset ab");
    EXPECT_TRUE (log.messages().contains ("preset: replacing ab - the one it replaces is in the trash")) << log.text();
    EXPECT_EQ (p.getTeskView().notice, "");
    // Five presets: ab, keep, the 128-character prefix, freshone and the 71-note name.
    EXPECT_EQ (p.presetNames.size(), 5);
}
