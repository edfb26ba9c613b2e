// The index of ".vstpreset" files, over preset folders of the test's own.

#include "roll/StandardPresetIndex.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

namespace
{
    using namespace tesk::roll;

    // The class id written into most files: 32 characters, filling the whole id field of the
    // header.
    const char* const classA = "0123456789ABCDEF0123456789ABCDEF";

    // Writes four magic bytes, four fixed bytes, the class id text, then zeros up to totalSize.
    // setSize also cuts the block when the id ran past totalSize. With the default 48 bytes and a
    // 32-character id, the first 40 bytes form the header and 8 zero bytes follow.
    juce::MemoryBlock presetBytes (const char* classId, size_t totalSize = 48, const char* magic = "VST3")
    {
        juce::MemoryBlock bytes;
        bytes.append (magic, 4);
        bytes.append ("\x01\0\0\0", 4);
        bytes.append (classId, std::strlen (classId));
        while (bytes.getSize() < totalSize)
            bytes.append ("\0", 1);
        bytes.setSize (totalSize);
        return bytes;
    }

    // An ASSERT in a void helper only returns from the helper. A failed write is still reported,
    // but the calling test carries on.
    void writePreset (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // Makes one line per entry: the path relative to root, the class id and the folder name.
    // Sorting them means the comparison does not depend on the order in which the walk finds
    // files.
    juce::StringArray describeAll (const std::vector<StandardPresetEntry>& entries, const juce::File& root)
    {
        juce::StringArray lines;
        for (auto& e : entries)
            lines.add (e.file.getRelativePathFrom (root) + " " + e.classId + " " + e.folderName);
        lines.sort (false);
        return lines;
    }
}

TEST (StandardPresetIndex, WhatIsIndexed)
{
    const auto root = tesk::test::makeTempFolder ("presets");
    const auto folder = root.getChildFile ("Maker/Spectra Lab");

    // Default-looking names are left out of the index. Near misses such as "Initialization" and
    // "Defaults" stay, as the expected list shows.
    for (auto* name : { "Init Pad", "Default", "default state", "Initialization", "Defaults", "Deep Bass" })
        writePreset (folder.getChildFile (juce::String (name) + ".vstpreset"), presetBytes (classA));

    // 39 bytes is one short of the 40-byte header, so that file is dropped. Exactly 40 bytes is
    // enough.
    writePreset (folder.getChildFile ("Short.vstpreset"), presetBytes (classA, 39));
    writePreset (folder.getChildFile ("Exactly40.vstpreset"), presetBytes (classA, 40));
    // A different magic, an empty class id and an id that is not valid text each keep their file
    // out of the index. A file without the .vstpreset extension is also left out.
    writePreset (folder.getChildFile ("Foreign.vstpreset"), presetBytes (classA, 48, "VST2"));
    writePreset (folder.getChildFile ("Blank Id.vstpreset"), presetBytes ("", 48));
    writePreset (folder.getChildFile ("Broken Text.vstpreset"), presetBytes ("\xff\xfe", 48));
    writePreset (folder.getChildFile ("Other.fxp"), presetBytes (classA));
    // A hidden file with an upper-case extension is still indexed. Its folder name is its own
    // parent, Hidden, not the maker folder.
    writePreset (root.getChildFile ("Maker/Hidden/.Secret.VSTPRESET"), presetBytes ("fedcba9876543210fedcba9876543210"));
    // A directory named like a preset is not read as a file, but it is walked. Inside.vstpreset is
    // found with Folder.vstpreset as its folder name.
    ASSERT_TRUE (folder.getChildFile ("Folder.vstpreset").createDirectory());
    writePreset (folder.getChildFile ("Folder.vstpreset/Inside.vstpreset"), presetBytes (classA));
    // A named pipe with the preset extension must not appear in the index, and the walk must not
    // hang on it.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Pipe.vstpreset").getFullPathName().toRawUTF8(), 0600), 0);
    // A link from inside the folder back to root makes a cycle. The walk still has to end, and
    // each file must be listed once.
    ASSERT_TRUE (root.createSymbolicLink (folder.getChildFile ("loop"), true));

    const juce::String a (classA);
    const juce::StringArray expected { juce::String ("Maker/Hidden/.Secret.VSTPRESET fedcba9876543210fedcba9876543210 Hidden"),
                                    "Maker/Spectra Lab/Deep Bass.vstpreset " + a + " Spectra Lab",
                                    "Maker/Spectra Lab/Defaults.vstpreset " + a + " Spectra Lab",
                                    "Maker/Spectra Lab/Exactly40.vstpreset " + a + " Spectra Lab",
                                    "Maker/Spectra Lab/Folder.vstpreset/Inside.vstpreset " + a + " Folder.vstpreset",
                                    "Maker/Spectra Lab/Initialization.vstpreset " + a + " Spectra Lab" };
    EXPECT_EQ (describeAll (indexStandardPresets ({ root }), root), expected);
}

TEST (StandardPresetIndex, AFolderNamedTwiceIsWalkedOnce)
{
    const auto root = tesk::test::makeTempFolder ("presets");
    writePreset (root.getChildFile ("Maker/Plug/One.vstpreset"), presetBytes (classA));
    const auto other = tesk::test::makeTempFolder ("other");
    writePreset (other.getChildFile ("Maker/Plug/Two.vstpreset"), presetBytes (classA));

    // Root is given three times, once with a trailing slash, along with a folder that does not
    // exist. The missing folder is skipped and root's file appears once. Entries follow the order
    // in which their folders first appear.
    const auto entries = indexStandardPresets ({ root, root.getChildFile ("missing"), other, juce::File (root.getFullPathName() + "/") , root });
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].file.getFileName(), "One.vstpreset");
    EXPECT_EQ (entries[1].file.getFileName(), "Two.vstpreset");
}

TEST (StandardPresetIndex, BuiltOnceAndNeverRefreshed)
{
    const auto root = tesk::test::makeTempFolder ("presets");
    writePreset (root.getChildFile ("Maker/Plug/One.vstpreset"), presetBytes (classA));
    // Points the shared index at this folder. The first getStandardPresetEntries call then builds
    // the index.
    setStandardPresetFoldersForTesting ({ root });

    ASSERT_EQ (getStandardPresetEntries().size(), 1u);

    writePreset (root.getChildFile ("Maker/Plug/Two.vstpreset"), presetBytes (classA));
    ASSERT_TRUE (root.getChildFile ("Maker/Plug/One.vstpreset").deleteFile());

    // The index built above comes back unchanged: One is still listed although deleted, and the
    // new Two is not.
    const auto again = getStandardPresetEntries();
    ASSERT_EQ (again.size(), 1u);
    EXPECT_EQ (again[0].file.getFileName(), "One.vstpreset");
}

TEST (StandardPresetIndex, TheLinuxFolders)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (standardPresetFolders(), (juce::Array<juce::File> { home.getChildFile (".vst3/presets"),
                                                                   juce::File ("/usr/share/vst3/presets"),
                                                                   juce::File ("/usr/local/share/vst3/presets") }));
}
