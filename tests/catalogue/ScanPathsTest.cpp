/*
 * Tests how scan-paths text becomes a list of extra folders plus a switch for the standard VST3
 * folders, how single entries are tidied, and how the formatter's text reads back unchanged. The
 * disk tests write scanPathsFile under userFolder, then ask currentScanFolders, currentScanRoots
 * and missingScanFolders what results. The file is read once per run, so a later edit in the same
 * run changes nothing. Tests that need a different list call replaceScanFolders instead.
 * useOwnStandardFolders points the standard folders somewhere the test controls, and only the ones
 * it creates exist.
 */
#include "CatalogueTestSupport.h"
#include "catalogue/CandidateBundles.h"
#include "catalogue/ScanFolders.h"
#include "core/UserFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using tesk::scan::Folders;

// Each case pairs raw text with the folders and switch it must give. Together they pin down these
// rules: the "defaults" line ignores blanks and case, and the last one wins. Relative folders are
// dropped, while a tilde folder is kept. Duplicates compare without case and keep the first
// spelling. A lone CR breaks lines.
TEST (ScanPaths, ReadsWhatUsersType)
{
    // useDefaults stays true unless an exact "defaults=off" line is read. "defaults=offx" is no
    // switch but a relative folder, so it is dropped and leaves nothing.
    struct Case { const char* name; juce::String text; juce::StringArray folders; bool useDefaults; };

    // The comment-header case feeds back the formatter's output for an empty Folders, so the
    // header it writes must parse to no folders and defaults on.
    const Case cases[] = {
        { "empty", "", {}, true },
        { "comment header only", tesk::scan::formatScanPaths ({}), {}, true },
        { "switch with blanks and capitals", "Defaults = OFF\n", {}, false },
        { "later switch wins", "defaults=off\r\n\tdefaults = On \r\n", {}, true },
        { "switch with a letter more is a relative folder", "defaults=offx\n", {}, true },
        { "quoted folder, blanks, trailing slash", "  '/a/b c/'  \n", { "/a/b c" }, true },
        { "double quotes and many slashes", "\"/x/y///\"", { "/x/y" }, true },
        { "relative folder dropped", "plugins/vst3\n/abs\n", { "/abs" }, true },
        { "tilde folder kept as written", "~/vst\n", { "~/vst" }, true },
        { "duplicates ignoring case, first wins", "/A/b\n/a/B\n/a/b/\n", { "/A/b" }, true },
        { "lone CR line breaks and comments", "# x\r/one\r#/two\r/three", { "/one", "/three" }, true },
        { "comment after blanks", "   # /not\n", {}, true },
        { "lone slash stays", "/\n", { "/" }, true },
    };

    for (const auto& c : cases)
    {
        const auto parsed = tesk::scan::parseScanPaths (c.text);
        // The case name and the joined folders are streamed so a failing case can be told apart in
        // the output.
        EXPECT_EQ (parsed.folders, c.folders) << c.name << ": " << parsed.folders.joinIntoString ("|");
        EXPECT_EQ (parsed.useDefaults, c.useDefaults) << c.name;
    }
}

// tidyFolder strips surrounding blanks, one pair of quotes and trailing separators, but never
// below a root. So "/", "C:/" and "C:\\" stay whole, while "D:\\x\\\\" becomes "D:\\x". An opening
// quote with no closing one is still removed.
TEST (ScanPaths, TidiesFolders)
{
    // The last case appends a million slashes, so trailing separators must be stripped from very
    // long input too.
    const std::pair<juce::String, juce::String> cases[] = {
        { "/", "/" },
        { "/a/b///", "/a/b" },
        { " \"/a/b/\" ", "/a/b" },
        { "'/a'", "/a" },
        { "C:/", "C:/" },
        { "C:\\", "C:\\" },
        { "D:\\x\\\\", "D:\\x" },
        { "\"/unterminated", "/unterminated" },
        { "/x" + juce::String::repeatedString ("/", 1000000), "/x" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (tesk::scan::tidyFolder (input), expected) << input;
}

// The header is compared byte for byte, so any change to its wording must be made here as well.
TEST (ScanPaths, FormatsExactTextAndReadsItBack)
{
    Folders folders;
    folders.folders = { "/one/two", "/Three" };
    folders.useDefaults = false;

    const juce::String expected = "# Tesk - where to look for plug-ins.\n"
                                  "#\n"
                                  "# One absolute folder path per line. Lines starting with '#' are ignored.\n"
                                  "# 'defaults=off' stops the standard VST3 folders being walked as well.\n"
                                  "#\n"
                                  "# Edited by the gear in the plug-in's own window; safe to edit by hand.\n"
                                  "\n"
                                  "defaults=off\n"
                                  "\n"
                                  "/one/two\n"
                                  "/Three\n";

    EXPECT_EQ (tesk::scan::formatScanPaths (folders), expected);
    // Reading the formatted text back must give the same Folders, so the parser has to skip every
    // header comment line.
    EXPECT_EQ (tesk::scan::parseScanPaths (expected), folders);

    // Written the way the settings writer does it, with CR LF, and read back from disk.
    Folders onDefaults;
    onDefaults.folders = { "/x" };
    const auto text = tesk::scan::formatScanPaths (onDefaults);
    // With defaults on, the formatter writes no switch line at all.
    EXPECT_FALSE (text.contains ("\ndefaults="));
    // The CR LF variant stands for the file as written to disk, and must parse the same.
    EXPECT_EQ (tesk::scan::parseScanPaths (text.replace ("\n", "\r\n")), onDefaults);
}

// standard[1] is deliberately not created, so it shows up later as missing.
TEST (ScanFolders, FileIsReadOnceAndShapesTheSearchPath)
{
    const auto standard = tesk::test::useOwnStandardFolders();
    standard[0].createDirectory();
    standard[2].createDirectory();

    const auto extra = tesk::test::makeTempFolder ("extra");
    const auto inside = standard[0].getChildFile ("inside");
    inside.createDirectory();
    const auto missing = extra.getSiblingFile ("missing-folder");

    tesk::userFolder().createDirectory();
    // The extra folder is written quoted and with a trailing slash, and the file uses CR LF line
    // ends. It must still come back as extra's plain full path.
    tesk::scan::scanPathsFile().replaceWithText ("# mine\n'" + extra.getFullPathName() + "/'\n" + inside.getFullPathName()
                                                     + "\n" + missing.getFullPathName() + "\n",
                                                 false, false, "\r\n");

    // The missing folder stays in the list; it is left out only when roots are computed.
    const auto folders = tesk::scan::currentScanFolders();
    EXPECT_EQ (folders.folders, tesk::test::strings ( extra.getFullPathName(), inside.getFullPathName(), missing.getFullPathName() ));
    EXPECT_TRUE (folders.useDefaults);

    // The folder inside a standard one is walked once, as part of it; missing ones not at all.
    EXPECT_EQ (tesk::scan::currentScanRoots(),
               tesk::test::strings ( standard[0].getFullPathName(), standard[2].getFullPathName(), extra.getFullPathName() ));

    // Editing the file while running changes nothing until the next start.
    tesk::scan::scanPathsFile().replaceWithText ("defaults=off\n");
    // This second read returns the cached list, not the "defaults=off" just written.
    EXPECT_EQ (tesk::scan::currentScanFolders(), folders);

    juce::VST3PluginFormat format;
    tesk::scan::getCandidateBundles (format);
    // Checked after getCandidateBundles has walked the roots. It names the absent standard folder
    // first, then the absent extra one.
    EXPECT_EQ (tesk::scan::missingScanFolders(), tesk::test::strings ( standard[1].getFullPathName(), missing.getFullPathName() ));
}

// With only standard[0] present, it is the sole root. Once defaults are switched off and no folder
// is added, both the root list and teskScanPath's search path are empty.
TEST (ScanFolders, NoFolderAtAllWhenDefaultsAreOffAndNothingIsAdded)
{
    const auto standard = tesk::test::useOwnStandardFolders();
    standard[0].createDirectory();

    EXPECT_EQ (tesk::scan::currentScanRoots(), juce::StringArray ({ standard[0].getFullPathName() }));

    tesk::scan::replaceScanFolders (tesk::scan::parseScanPaths ("defaults=off"));
    EXPECT_TRUE (tesk::scan::currentScanRoots().isEmpty());
    EXPECT_EQ (tesk::scan::teskScanPath().getNumPaths(), 0);
}

TEST (ScanFolders, StandardFoldersAreTheVst3FormatsOwn)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Expected in this order: the home folder's .vst3, then /usr/lib/vst3, then
    // /usr/local/lib/vst3.
    EXPECT_EQ (tesk::scan::standardScanFolders(),
               tesk::test::strings ( home.getChildFile (".vst3").getFullPathName(), "/usr/lib/vst3", "/usr/local/lib/vst3" ));
}

// The file lists maxScanFolders + 30 folders, each twice: lower case, then upper case with a
// trailing slash. Case-blind dedupe keeps only the first spelling. A second list of folders that
// really exist then shows that only the first maxScanFolders become roots. The log names the ones
// left out.
TEST (ScanFolders, ALongListIsKeptWholeButOnlyWalkedUpToTheCapAndTheRestAreNamed)
{
    tesk::test::LogCapture log;
    tesk::userFolder().createDirectory();

    juce::String text;

    for (int i = 0; i < tesk::scan::maxScanFolders + 30; ++i)
        text << "/folder/" << i << "\n" << "/FOLDER/" << i << "/\n";     // each twice, differing in case

    tesk::scan::scanPathsFile().replaceWithText (text);

    const auto folders = tesk::scan::currentScanFolders();
    ASSERT_EQ (folders.folders.size(), tesk::scan::maxScanFolders + 30);
    EXPECT_EQ (folders.folders[0], "/folder/0");
    EXPECT_EQ (folders.folders[tesk::scan::maxScanFolders + 29], "/folder/" + juce::String (tesk::scan::maxScanFolders + 29));

    // Only the first ones are walked (the rest may exist: they are still left out).
    for (int i = 0; i < tesk::scan::maxScanFolders + 30; ++i)
        tesk::userFolder().getChildFile ("walk/" + juce::String (i)).createDirectory();

    juce::StringArray existing;
    for (int i = 0; i < tesk::scan::maxScanFolders + 30; ++i)
        existing.add (tesk::userFolder().getChildFile ("walk/" + juce::String (i)).getFullPathName());

    // The braces give the folders and useDefaults false, so no standard folder adds to the count
    // of roots.
    tesk::scan::replaceScanFolders ({ existing, false });
    const auto walked = tesk::scan::currentScanRoots();
    ASSERT_EQ (walked.size(), tesk::scan::maxScanFolders);
    EXPECT_EQ (walked[tesk::scan::maxScanFolders - 1], existing[tesk::scan::maxScanFolders - 1]);

    // With 30 left out, " and 10 more" means 20 are named in the log. The first named is
    // /folder/<cap>, and the names are joined with " | ".
    const auto line = log.messages().joinIntoString ("\n");
    EXPECT_TRUE (line.contains ("scan: only the first " + juce::String (tesk::scan::maxScanFolders)
                                + " extra folders are walked - kept but not walked 30: /folder/" + juce::String (tesk::scan::maxScanFolders)
                                + " | /folder/")) << line;
    EXPECT_TRUE (line.contains (" and 10 more")) << line;
}

// Each case makes scan-paths.txt something that cannot be read as plain text. readScanPathsFile
// must then keep the standard folders and log the path with the reason. A FIFO, a link to a device
// or an oversized file is moved aside under a name starting "scan-paths.txt.damaged-". A NUL drops
// only its own line, and the log gives a count of the skipped lines.
TEST (ScanFolders, UnreadableFileOrLinesAreNamedAndTheRestIsRead)
{
    // A null logged text selects the skipped-lines message instead of a per-file reason.
    struct Case { const char* name; std::function<void (const juce::File&)> make; juce::StringArray folders; const char* logged; };

    const Case cases[] = {
        { "a FIFO",               [] (const juce::File& f) { ::mkfifo (f.getFullPathName().toRawUTF8(), 0600); },
                                  {}, " is not a regular file - walking the standard folders only; kept aside as scan-paths.txt.damaged-" },
        { "a link to /dev/zero",  [] (const juce::File& f) { juce::File ("/dev/zero").createSymbolicLink (f, true); },
                                  {}, " is not a regular file - walking the standard folders only; kept aside as " },
        { "larger than the cap",  [] (const juce::File& f) { f.create(); ::truncate (f.getFullPathName().toRawUTF8(), 1 << 30); },
                                  {}, " is larger than 4 MiB - walking the standard folders only; kept aside as " },
        { "a NUL in one line",    [] (const juce::File& f) { f.replaceWithData ("/a\n/b\0c\n/d", 10); },
                                  { "/a", "/d" }, nullptr },
    };

    for (const auto& c : cases)
    {
        tesk::test::LogCapture log;
        // A fresh temporary folder for each case keeps one case's file, or its moved-aside copy,
        // from affecting the next.
        const auto file = tesk::test::makeTempFolder().getChildFile ("scan-paths.txt");
        c.make (file);

        const auto folders = tesk::scan::readScanPathsFile (file);
        EXPECT_EQ (folders.folders, c.folders) << c.name;
        EXPECT_TRUE (folders.useDefaults) << c.name;

        const auto expected = c.logged != nullptr ? "scan: " + file.getFullPathName() + c.logged
                                                  : "scan: skipped 1 line(s) of " + file.getFullPathName() + " that are not text";
        EXPECT_TRUE (log.text().contains (expected)) << c.name << "\n" << log.text();
    }
}
