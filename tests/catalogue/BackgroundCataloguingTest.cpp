/*
 * Checks that warmEnumerationCache reports stopped exactly when its stop test ended a folder walk,
 * and that none of these cases opens a bundle. Each row sets one scan folder and sometimes clears
 * the remembered candidate bundles, forcing a new walk. It then runs a batch whose stop test
 * always answers the row's stopAsked.
 */
#include "CatalogueTestSupport.h"
#include "catalogue/BackgroundCataloguing.h"
#include "catalogue/CandidateBundles.h"
#include "catalogue/EnumerationCache.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST (BackgroundCataloguing, AWalkGivenUpIsNotACatalogueWithoutBundles)
{
    // A batch that had nothing to do may say the catalogue is complete; one whose walk of the
    // folders the stop test ended knows nothing of the bundles and must say it was stopped.
    const auto empty = tesk::test::makeTempFolder ("empty");
    const auto known = tesk::test::makeTempFolder ("known");
    const auto bundle = tesk::test::makeFakeBundle (known, "Known.vst3").getFullPathName();

    {
        tesk::scan::LockedEnumerationCache cache;
        cache.loadEnumerationCacheIfNeeded();
        // The bundle is seeded with its current modification time and no types, so it counts as
        // catalogued and a batch has nothing to open. The braces release the cache lock before the
        // rows run.
        cache.enumerationCache()[bundle.toStdString()] = { tesk::scan::bundleModificationTime (bundle), {} };
    }

    struct Row
    {
        const char* name;
        juce::File folder;
        bool folderChanged, stopAsked, expectStopped;
    };

    const Row rows[] = {
        { "no bundles",                          empty, true,  false, false },
        { "every bundle known",                  known, true,  false, false },
        { "remembered list, nothing waiting",    known, false, true,  false },
        { "walk after a folder change stopped",  known, true,  true,  true  },
        { "no bundles, walk stopped",            empty, true,  true,  true  },
    };

    juce::VST3PluginFormat format;

    // Rows share process state and run in order. The third row relies on the candidate list
    // remembered by the second row's walk of the same folder.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        tesk::scan::Folders folders;
        folders.useDefaults = false;
        folders.folders.add (row.folder.getFullPathName());
        tesk::scan::replaceScanFolders (folders);

        // Clearing forces a fresh walk of the folders, which is the only step a stop test can cut
        // short here.
        if (row.folderChanged)
            tesk::scan::clearCandidateBundles();

        const auto result = tesk::scan::warmEnumerationCache (format, 4, [&row] { return row.stopAsked; });
        EXPECT_EQ (result.handled, 0);
        EXPECT_EQ (result.stopped, row.expectStopped);
    }
}
