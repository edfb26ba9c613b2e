// The scan-folder operations the page drives: reading the settings, replacing them (and
// "scan-paths.txt"), and walking the folders again.

#include "CatalogueSetup.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/ScanFolders.h"
#include "engine/TeskProcessor.h"
#include "support/ZooBundles.h"

#include <gtest/gtest.h>

namespace
{
    // The exact header setScanFolders writes before the folder lines. Every line, including the
    // blank line that ends the header, ends with CRLF, so comparisons against the stored file must
    // match byte for byte.
    const char* const fileHeader =
        "# Tesk - where to look for plug-ins.\r\n"
        "#\r\n"
        "# One absolute folder path per line. Lines starting with '#' are ignored.\r\n"
        "# 'defaults=off' stops the standard VST3 folders being walked as well.\r\n"
        "#\r\n"
        "# Edited by the gear in the plug-in's own window; safe to edit by hand.\r\n"
        "\r\n";

    // The whole current text of the scan-paths file, read from disk each time it is called.
    juce::String storedText()
    {
        return tesk::scan::scanPathsFile().loadFileAsString();
    }
}

// One call sorts out a mixed list. The relative path, the empty entry and the blank entry are
// dropped. The upper-cased copy and the copy with a trailing slash repeat first and are dropped,
// so only the first spelling stays. The quoted, padded form with a trailing slash is reduced to
// second. The expected result is just first and then second.
TEST (ScanFoldersOps, SetKeepsTidyAbsoluteFirstFormsAndWritesTheFile)
{
    tesk::test::setUpCatalogue (0);
    // The standard folders are replaced by two paths that do not exist, so the walk started by the
    // change must report both of them missing.
    tesk::scan::setStandardScanFoldersForTesting ({ "/standard/one", "/standard/two" });
    tesk::test::LogCapture log;

    const auto first = tesk::test::makeTempFolder ("First").getFullPathName();
    const auto second = tesk::test::makeTempFolder ("Second").getFullPathName();

    TeskProcessor processor;
    processor.setScanFolders ({ first, "relative/folder", "", "   ", first.toUpperCase(),
                                "  \"" + second + "/\"  ", first + "/" }, true);

    // With standard folders on, no "defaults=off" line is written. Each kept folder follows the
    // header on its own CRLF-ended line, in the order first kept.
    EXPECT_EQ (storedText(), juce::String (fileHeader) + first + "\r\n" + second + "\r\n");
    // The log line names the standard setting and joins the added folders with " | ", and it is
    // logged exactly once.
    EXPECT_EQ (tesk::test::countLines (log, "scan: folders set - standard folders on, 2 added: " + first + " | " + second), 1);

    auto folders = processor.getScanFolders();
    EXPECT_EQ (folders.standard, juce::StringArray ("/standard/one", "/standard/two"));
    EXPECT_EQ (folders.extra, juce::StringArray (first, second));
    EXPECT_TRUE (folders.useStandard);

    // The change starts cataloguing; its walk finds the standard folders missing.
    EXPECT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete - 0 plug-in(s)"));
    // The missing list is filled in by the walk, so it is only checked after the catalogue has
    // completed.
    EXPECT_EQ (processor.getScanFolders().missing, juce::StringArray ("/standard/one", "/standard/two"));

    // The file read afresh gives the same settings.
    EXPECT_EQ (tesk::scan::parseScanPaths (storedText()).folders, folders.extra);
}

// Turning standard folders off with nothing added still writes a file. It holds "defaults=off",
// and the text expected after it is the line break plus one blank line.
TEST (ScanFoldersOps, StandardOffAndNothingAdded)
{
    tesk::test::setUpCatalogue (0);
    tesk::test::LogCapture log;

    TeskProcessor processor;
    processor.setScanFolders ({}, false);

    EXPECT_EQ (storedText(), juce::String (fileHeader) + "defaults=off\r\n\r\n");
    EXPECT_EQ (tesk::test::countLines (log, "scan: folders set - standard folders off, 0 added"), 1);
    EXPECT_FALSE (processor.getScanFolders().useStandard);
    EXPECT_TRUE (processor.getScanFolders().extra.isEmpty());

    EXPECT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete - 0 plug-in(s)"));
    // With no folder to walk the list stays empty, and the cataloguing flag is cleared once the
    // catalogue completes.
    EXPECT_TRUE (processor.getPluginList().isEmpty());
    EXPECT_FALSE (processor.getPluginListInfo().listCataloguing);
}

// Any control character inside a folder name gets that folder refused. Line breaks at the start or
// end are trimmed like blanks, so "\n/music/kept\r\n" is kept as "/music/kept".
TEST (ScanFoldersOps, NamesWithControlCharactersAreRefused)
{
    tesk::test::setUpCatalogue (0);
    tesk::test::LogCapture log;

    TeskProcessor processor;
    processor.setScanFolders ({ "/music/split\nhere", "/music/tab\there", "/music/bell\x07", "/music/cr\r/x",
                                "\n/music/kept\r\n" }, true);

    // Line breaks around a name are only blanks; inside it they would split the file.
    EXPECT_EQ (storedText(), juce::String (fileHeader) + "/music/kept\r\n");
    EXPECT_EQ (processor.getScanFolders().extra, juce::StringArray ("/music/kept"));

    // In the refusal log line each control character is shown as \x followed by two hex digits,
    // such as \x0a for a line feed.
    const juce::StringArray refused { "/music/split\\x0ahere", "/music/tab\\x09here", "/music/bell\\x07", "/music/cr\\x0d/x" };

    for (const auto& shown : refused)
        EXPECT_EQ (tesk::test::countLines (log, "scan: folder refused, its name holds a control character: \"" + shown + "\""), 1)
            << shown;

    // The summary counts only the one folder that was kept.
    EXPECT_EQ (tesk::test::countLines (log, "scan: folders set - standard folders on, 1 added: /music/kept"), 1);
}

// Even when the file cannot be written, the new folders still take effect in memory.
TEST (ScanFoldersOps, UnwritableFileIsLoggedAndTheFoldersStillApply)
{
    tesk::test::setUpCatalogue (0);
    tesk::test::LogCapture log;

    // A folder that is not empty where the file should be: it cannot be replaced.
    const auto file = tesk::scan::scanPathsFile();
    // Creating a child under the scan-paths file's path makes that path a folder with content, so
    // the final rename of the new file over it has to fail.
    file.getChildFile ("occupied").create();

    const auto folder = tesk::test::makeTempFolder ("kept").getFullPathName();

    TeskProcessor processor;
    processor.setScanFolders ({ folder }, false);

    // Matched by prefix, because the system's own error text follows the fixed part of the
    // message.
    EXPECT_EQ (tesk::test::countLinesStarting (log, "scan: FAILED to write " + file.getFullPathName()
                                                    + " - renaming it over the old one failed: "), 1);
    // The write failure does not undo the settings: the added folder and the standard switch are
    // both as passed.
    EXPECT_EQ (processor.getScanFolders().extra, juce::StringArray (folder));
    EXPECT_FALSE (processor.getScanFolders().useStandard);
    EXPECT_EQ (tesk::test::countLinesStarting (log, "scan: folders set - standard folders off, 1 added"), 1);
}

// A list request reuses the bundles remembered from the last walk, whereas rescanFolders walks the
// folders again and so picks up new bundles.
TEST (ScanFoldersOps, RescanFindsBundlesAddedSinceTheLastWalk)
{
    tesk::test::setUpCatalogue (0);
    tesk::test::LogCapture log;

    const auto folder = tesk::test::makeTempFolder ("plugins");
    // Only one bundle is present for the first walk.
    tesk::test::copyZooBundles ({ "Zoo Delay" }, folder);

    TeskProcessor processor;
    processor.setScanFolders ({ folder.getFullPathName() }, false);
    ASSERT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete - 1 plug-in(s)"));

    // Remembered from the last walk: a new bundle stays unseen until the folders are walked again.
    tesk::test::copyZooBundles ({ "Zoo Gain" }, folder);
    processor.requestPluginList();
    // Waits for the second completion line, the one that follows the list request.
    ASSERT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete", 2));
    // Zoo Gain is already on disk by now, yet the count stays at 1 because the folders were not
    // walked again.
    EXPECT_EQ (processor.getPluginListInfo().count, 1);

    const auto versionBefore = processor.getPluginListInfo().listVersion;
    processor.rescanFolders();
    EXPECT_EQ (tesk::test::countLines (log, "scan: re-walking the folders on request"), 1);
    ASSERT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete - 2 plug-in(s)"));

    EXPECT_EQ (processor.getPluginList().size(), 2);
    // The re-walk that finds Zoo Gain raises the list version by exactly one, and no plug-ins are
    // left to catalogue.
    EXPECT_EQ (processor.getPluginListInfo().listVersion, versionBefore + 1);
    EXPECT_EQ (processor.getPluginListInfo().listRemaining, 0);
}

// Requests made while a catalogue chain is running are merged into it, so only one completion line
// follows.
TEST (ScanFoldersOps, ChangesDuringAChainJoinIt)
{
    tesk::test::setUpCatalogue (0);
    tesk::test::LogCapture log;

    const auto folder = tesk::test::makeTempFolder ("copies");
    // Eight renamed copies make the chain long enough for the next three calls to arrive while it
    // is still running.
    tesk::test::makeRenamedCopies (folder, 8);

    TeskProcessor processor;
    processor.setScanFolders ({ folder.getFullPathName() }, false);
    // Once the first new bundle is catalogued, the chain is known to be under way.
    ASSERT_TRUE (tesk::test::waitForLines (log, "cache: catalogued 1 new bundle(s)"));

    // Rescan, set and list request are issued back to back, all of them during the running chain.
    processor.rescanFolders();
    processor.setScanFolders ({ folder.getFullPathName() }, false);
    processor.requestPluginList();

    // Two chains would each end with their own line.
    ASSERT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete"));
    // Gives a possible second chain time to log its own completion line before lines are counted.
    tesk::test::runMessageLoopFor (300);
    EXPECT_EQ (tesk::test::countLinesStarting (log, "list: catalogue complete"), 1);
    // The single completion still reports all eight copies.
    EXPECT_EQ (tesk::test::countLines (log, "list: catalogue complete - 8 plug-in(s)"), 1);
    EXPECT_FALSE (processor.getPluginListInfo().listCataloguing);
}

// A bundle moved away is refused when it is picked from a list that is now out of date. It is
// dropped from the cache and the list only when the folders are looked at again.
TEST (ScanFoldersOps, LookingAgainForgetsBundlesThatAreGone)
{
    tesk::test::setUpCatalogue (0);
    tesk::test::LogCapture log;

    const auto folder = tesk::test::makeTempFolder ("plugins");
    const auto elsewhere = tesk::test::makeTempFolder ("moved-away");
    tesk::test::copyZooBundles ({ "Zoo Delay", "Zoo Gain" }, folder);
    const auto gone = folder.getChildFile ("Zoo Gain.vst3");

    TeskProcessor processor;
    processor.setScanFolders ({ folder.getFullPathName() }, false);
    ASSERT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete - 2 plug-in(s)"));

    const auto list = processor.getPluginList();
    const auto version = processor.getPluginListInfo().listVersion;
    int goneIndex = -1;

    // Finds the slot of the bundle that is about to be moved, by its full path in the current
    // list.
    for (int i = 0; i < list.size(); ++i)
        if (list.getReference (i).fileOrIdentifier == gone.getFullPathName())
            goneIndex = i;

    ASSERT_GE (goneIndex, 0);
    ASSERT_TRUE (gone.moveFileTo (elsewhere.getChildFile (gone.getFileName())));

    // Picked from the list as it still stands: the page is told, and no slot is touched.
    processor.requestPluginFromList (0, goneIndex, version);
    const auto reason = "the plug-in file " + gone.getFullPathName() + " is no longer there";
    EXPECT_EQ (processor.getTeskView().notice, reason);
    // The refusal leaves the chain without slots.
    EXPECT_EQ (processor.getSlotCount(), 0);
    EXPECT_EQ (tesk::test::countLines (log, "pick: refused - " + reason), 1);

    // Looked again: the bundle leaves the cache and the list.
    processor.rescanFolders();
    ASSERT_TRUE (tesk::test::waitForLines (log, "list: catalogue complete", 2));
    // The new walk logs that it forgot one bundle, and the list version goes up by one.
    EXPECT_EQ (tesk::test::countLines (log, "cache: forgot 1 bundle(s) that are no longer there"), 1);

    const auto after = processor.getPluginList();
    ASSERT_EQ (after.size(), 1);
    EXPECT_EQ (after.getReference (0).name, "Zoo Delay");
    EXPECT_EQ (processor.getPluginListInfo().listVersion, version + 1);

    // Reads the shared enumeration cache through its locking wrapper. The cache is keyed by full
    // path as std::string, so the gone bundle's key must be absent and only Zoo Delay remains.
    tesk::scan::LockedEnumerationCache cache;
    EXPECT_EQ (cache.enumerationCache().count (gone.getFullPathName().toStdString()), 0u);
    EXPECT_EQ (cache.enumerationCache().size(), 1u);
}
