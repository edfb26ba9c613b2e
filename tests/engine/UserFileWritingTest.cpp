// Replacing a per-user file: all of the new content or none of it, whatever the disk does.

#include "core/UserFileWriting.h"
#include "support/FullDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <functional>

namespace
{
    // Reads a file's whole content for before-and-after comparisons.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // Lists a folder's entries sorted case-sensitively, so two listings compare equal whatever
    // order the directory returns.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        // Hidden ones too: that is where temporary files go.
        for (auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (entry.getFileName());

        names.sort (false);
        return names;
    }
}

TEST (UserFileWriting, ReplacesTheWholeFileWithItsLineBreaksWritten)
{
    const auto folder = tesk::test::makeTempFolder();
    const auto file = folder.getChildFile ("scan-paths.txt");

    // With a line ending, every break is rewritten, CR LF ones included; with nullptr the text is
    // written unchanged.
    const struct { const char* name; const char* lineEnding; const char* written; } rows[] = {
        { "CR LF",    "\r\n",  "a\r\nb\r\nc\r\n" },
        { "as it is", nullptr, "a\nb\r\nc\n" },
    };

    for (const auto& row : rows)
    {
        // Starting from longer content shows the new file is not written over the old one in
        // place, which would leave the old tail behind.
        ASSERT_TRUE (file.replaceWithText ("an older and longer content than the new one"));
        EXPECT_TRUE (tesk::replaceUserFileWithText (file, "a\nb\r\nc\n", row.lineEnding, "test: FAILED to write ")) << row.name;
        EXPECT_EQ (file.loadFileAsString(), row.written) << row.name;
        // Only the target remains, so no temporary file outlives the replace.
        EXPECT_EQ (namesIn (folder), juce::StringArray { "scan-paths.txt" }) << row.name << ": a temporary file was left";
    }
}

TEST (UserFileWriting, ARefusedWriteKeepsTheOldFileByteForByteAndSaysWhy)
{
    // Zero-filled and twice FullDisk's limit, so the write can never fit.
    const juce::MemoryBlock newBytes (2 * (size_t) tesk::test::FullDisk::limitBytes, true);
    const juce::String oldText = "<?xml version=\"1.0\"?>\r\n<PLUGINCACHE>\r\n  <BUNDLE path=\"/x/Zoo Gain.vst3\"/>\r\n</PLUGINCACHE>\r\n";

    struct Row
    {
        const char* name;
        // Sets up the failure for a given file and returns the failed step that the log line must
        // name.
        std::function<juce::String (const juce::File& file)> refuse;    // returns what failed
    };

    // Declared outside the rows so the disk-full lambda can create it and each pass can drop it;
    // it also supplies the kind shown in the trace.
    std::unique_ptr<tesk::test::FullDisk> disk;

    const Row rows[] = {
        { "the disk is full", [&] (const juce::File& file)
            {
                disk = std::make_unique<tesk::test::FullDisk> (file.getParentDirectory());
                // The old file is written before the disk fills, so there is content to keep.
                file.replaceWithText (oldText);
                disk->fill();
                return juce::String ("writing failed: ");
            } },
        { "a folder stands in the file's place", [&] (const juce::File& file)
            {
                // A folder at the path makes the final rename fail, and its inner file stands in
                // for the old content.
                file.createDirectory();
                file.getChildFile ("inside").replaceWithText (oldText);
                return juce::String ("renaming it over the old one failed: ");
            } },
    };

    for (const auto& row : rows)
    {
        tesk::test::LogCapture log;
        const auto folder = tesk::test::makeTempFolder();
        const auto file = folder.getChildFile ("plugin-cache.xml");
        const auto step = row.refuse (file);
        const auto before = file.isDirectory() ? bytesOf (file.getChildFile ("inside")) : bytesOf (file);
        const auto namesBefore = namesIn (folder);
        SCOPED_TRACE (juce::String (row.name) + (disk != nullptr ? " (" + disk->kind() + ")" : juce::String()));

        EXPECT_FALSE (tesk::replaceUserFile (file, newBytes.getData(), newBytes.getSize(), "cache: FAILED to write "));

        const auto after = file.isDirectory() ? bytesOf (file.getChildFile ("inside")) : bytesOf (file);
        EXPECT_EQ (after, before);
        EXPECT_EQ (namesIn (folder), namesBefore) << "a temporary file was left";

        const auto lines = log.messages();
        // Exactly one line is expected: prefix, full path, " - " and the failed step, ending by
        // saying the old file is kept.
        ASSERT_EQ (lines.size(), 1) << log.text();
        EXPECT_TRUE (lines[0].startsWith ("cache: FAILED to write " + file.getFullPathName() + " - " + step)) << lines[0];
        EXPECT_TRUE (lines[0].endsWith ("; the old file is kept")) << lines[0];
        // Frees the filled disk before the next row makes its own folder, and keeps the kind out
        // of that row's trace.
        disk.reset();
    }
}
