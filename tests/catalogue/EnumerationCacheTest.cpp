/*
 * Tests the enumeration cache, which maps bundle paths to the plug-in types found in them together
 * with the bundle's modification time when it was catalogued. Cache files are XML: a root tag with
 * a version and BUNDLE children carrying path and modTime attributes, with one PluginDescription
 * element per type; writeCacheFile builds such files by hand. Through LockedEnumerationCache,
 * loadEnumerationCacheIfNeeded reads Tesk's own file and then seeds from other programs' files
 * beside the user folder, importCacheFile reads one file and returns counts, and hasFreshEntry
 * compares stored times. A dirty flag decides whether saveEnumerationCache writes. Entries whose
 * stored time does not match the bundle's current time are counted stale and dropped.
 */
#include "CatalogueTestSupport.h"
#include "catalogue/EnumerationCache.h"
#include "core/UserFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // The content of one BUNDLE element in a cache file.
    struct Entry
    {
        juce::String path;
        juce::int64 modTime;
        juce::Array<juce::PluginDescription> types;
    };

    // The root tag varies so the tests can check which files are accepted.
    void writeCacheFile (const juce::File& file, const juce::String& rootTag, const std::vector<Entry>& entries)
    {
        juce::XmlElement root (rootTag);
        root.setAttribute ("version", 1);

        for (const auto& entry : entries)
        {
            auto* bundle = root.createNewChildElement ("BUNDLE");
            bundle->setAttribute ("path", entry.path);
            // modTime is written as a decimal string of milliseconds.
            bundle->setAttribute ("modTime", juce::String (entry.modTime));

            for (const auto& type : entry.types)
                bundle->addChildElement (type.createXml().release());
        }

        file.getParentDirectory().createDirectory();
        // An ASSERT in a void helper only returns from the helper; the calling test goes on.
        ASSERT_TRUE (file.replaceWithText (root.toString()));
    }

    // The time the cache compares against; the test at 593 shows it follows the module file when
    // that file is newer than the bundle folder.
    juce::int64 timeOf (const juce::File& bundle)    { return tesk::scan::bundleModificationTime (bundle.getFullPathName()); }

    juce::StringArray typeNames (const tesk::scan::CachedBundle& entry)
    {
        juce::StringArray names;

        for (const auto& type : entry.types)
            names.add (type.name);

        return names;
    }
}

// The own file yields Fresh (A, B) and Shared (Own); Moved is 1000 ms behind and Deleted is gone,
// so both are stale. The sibling file seeds Seeded and OtherFormats, while its Shared entry loses
// to the own file's. The OTHERCACHE file and the folder not starting with MOLV add nothing.
TEST (EnumerationCache, LoadsOwnFileAndSeedsFromSiblings)
{
    tesk::test::LogCapture log;
    const auto folder = tesk::test::makeTempFolder ("bundles");
    const auto fresh = tesk::test::makeFakeBundle (folder, "Fresh.vst3", 1600000000000);
    const auto moved = tesk::test::makeFakeBundle (folder, "Moved.vst3", 1600000000000);
    const auto shared = tesk::test::makeFakeBundle (folder, "Shared.vst3", 1600000000000);
    const auto seeded = tesk::test::makeFakeBundle (folder, "Seeded.vst3", 1600000000000);
    const auto otherFormats = tesk::test::makeFakeBundle (folder, "OtherFormats.vst3", 1600000000000);
    const auto foreign = tesk::test::makeFakeBundle (folder, "Foreign.vst3", 1600000000000);

    writeCacheFile (pluginCacheFile(), "TESKPLUGINCACHE",
                    { { fresh.getFullPathName(), timeOf (fresh), { tesk::test::makeType ("A"), tesk::test::makeType ("B") } },
                      { moved.getFullPathName(), timeOf (moved) - 1000, { tesk::test::makeType ("M") } },
                      { folder.getChildFile ("Deleted.vst3").getFullPathName(), 1600000000000, {} },
                      { shared.getFullPathName(), timeOf (shared), { tesk::test::makeType ("Own") } } });

    // Sibling caches sit in folders beside the per-user folder.
    const auto configFolder = tesk::userFolder().getParentDirectory();
    writeCacheFile (configFolder.getChildFile ("MOLV Other/plugin-cache.xml"), "OTHERPLUGINCACHE",
                    { { shared.getFullPathName(), timeOf (shared), { tesk::test::makeType ("Theirs") } },
                      { seeded.getFullPathName(), timeOf (seeded), { tesk::test::makeType ("S"), tesk::test::makeType ("AU", "AudioUnit") } },
                      { otherFormats.getFullPathName(), timeOf (otherFormats), { tesk::test::makeType ("V2", "VST") } } });
    writeCacheFile (configFolder.getChildFile ("MOLV Foreign/plugin-cache.xml"), "OTHERCACHE",
                    { { foreign.getFullPathName(), timeOf (foreign), { tesk::test::makeType ("F") } } });
    writeCacheFile (configFolder.getChildFile ("Not MOLV/plugin-cache.xml"), "TESKPLUGINCACHE",
                    { { foreign.getFullPathName(), timeOf (foreign), { tesk::test::makeType ("F") } } });

    tesk::scan::LockedEnumerationCache locked;
    locked.loadEnumerationCacheIfNeeded();

    // Exactly two lines: 2 bundles and 3 types (A, B, Own) loaded, then 2 bundles and 1 type
    // seeded. Nothing is logged for the two rejected files.
    EXPECT_EQ (log.messages(),
               juce::StringArray ({ "cache: loaded 2 bundle(s), 3 plug-in(s), dropped 2 stale",
                                    "cache: seeded 2 bundle(s), 1 plug-in(s) from MOLV Other - already catalogued on this "
                                    "machine, so Tesk does not catalogue them again" }));

    auto& cache = locked.enumerationCache();
    // Fresh, Shared, Seeded and OtherFormats.
    ASSERT_EQ (cache.size(), 4u);
    EXPECT_EQ (typeNames (cache[fresh.getFullPathName().toStdString()]), juce::StringArray ({ "A", "B" }));
    // The own file's entry wins over the sibling's Theirs.
    EXPECT_EQ (typeNames (cache[shared.getFullPathName().toStdString()]), juce::StringArray ({ "Own" }));
    // The AudioUnit type is filtered out, and only the VST3 type is kept.
    EXPECT_EQ (typeNames (cache[seeded.getFullPathName().toStdString()]), juce::StringArray ({ "S" }));
    // The bundle's only type is in another format, so the entry is kept with no types; that is the
    // 1 type in the seeded count.
    EXPECT_TRUE (cache[otherFormats.getFullPathName().toStdString()].types.isEmpty());

    // Seeding alone is reason enough to write the merged cache.
    EXPECT_TRUE (locked.isEnumerationCacheDirty());
    locked.saveEnumerationCache();
    EXPECT_FALSE (locked.isEnumerationCacheDirty());

    const auto written = pluginCacheFile().loadFileAsString();
    // The header is fixed: XML declaration, a blank line, then the root with its version, each
    // line ended by CRLF.
    EXPECT_TRUE (written.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TESKPLUGINCACHE version=\"1\">\r\n"));
    // With every CRLF removed, no LF is left: no line ends in a bare LF.
    EXPECT_FALSE (written.replace ("\r\n", "").containsChar ('\n'));

    const auto reread = juce::parseXML (written);
    ASSERT_NE (reread, nullptr);
    juce::StringArray paths;

    for (auto* bundle : reread->getChildIterator())
        paths.add (bundle->getStringAttribute ("path"));

    // The expected order is alphabetical by path.
    EXPECT_EQ (paths, tesk::test::strings ( fresh.getFullPathName(), otherFormats.getFullPathName(),
                                           seeded.getFullPathName(), shared.getFullPathName() ));
}

// The own file is rejected if it is not XML, if its root tag has an extra character, or if its
// root tag differs in case. The second argument false means it is read as the own file, not
// seeded.
TEST (EnumerationCache, UnreadableOrForeignOwnFileLoadsNothing)
{
    const juce::String texts[] = { "not xml at all <", "<?xml version=\"1.0\"?><TESKPLUGINCACHEX/>", "<teskplugincache/>" };

    for (const auto& text : texts)
    {
        pluginCacheFile().getParentDirectory().createDirectory();
        pluginCacheFile().replaceWithText (text);
        EXPECT_EQ (tesk::scan::LockedEnumerationCache().importCacheFile (pluginCacheFile(), false).bundles, 0) << text;
    }

    tesk::test::LogCapture log;
    // Not XML at all, so it is read through the damaged-file path.
    pluginCacheFile().replaceWithText ("garbage");

    tesk::scan::LockedEnumerationCache locked;
    locked.loadEnumerationCacheIfNeeded();

    // The file that is no cache is named and kept aside, never overwritten by the next save.
    const auto messages = log.messages();
    ASSERT_EQ (messages.size(), 2) << messages.joinIntoString ("\n");
    // The message names the file and the name it was moved to, which ends with a suffix after
    // "damaged-".
    EXPECT_TRUE (messages[0].startsWith ("cache: " + pluginCacheFile().getFullPathName() + " is not XML - every bundle "
                                         "is catalogued afresh; kept aside as plugin-cache.xml.damaged-")) << messages[0];
    EXPECT_EQ (messages[1], "cache: loaded 0 bundle(s), 0 plug-in(s), dropped 0 stale");
    EXPECT_FALSE (pluginCacheFile().exists());
    // The moved-aside name is taken from the log line; that copy still holds the original bytes.
    EXPECT_EQ (pluginCacheFile().getSiblingFile (messages[0].fromLastOccurrenceOf ("kept aside as ", false, false))
                   .loadFileAsString(), "garbage");
    EXPECT_TRUE (locked.enumerationCache().empty());
    // Loading nothing leaves nothing to save, so the cache is not dirty.
    EXPECT_FALSE (locked.isEnumerationCacheDirty());
}

// An XPLUGINCACHE root and a lower-case bundle tag are both read, and an unknown OTHER child is
// skipped. A modTime of "soon" cannot match, so Zero counts as stale rather than failing the file:
// 1 bundle, 1 type, 1 stale.
TEST (EnumerationCache, ReadsTagsIgnoringCaseAndLenientTimes)
{
    const auto folder = tesk::test::makeTempFolder ("bundles");
    const auto bundle = tesk::test::makeFakeBundle (folder, "Lenient.vst3", 1600000000000);
    const auto zero = tesk::test::makeFakeBundle (folder, "Zero.vst3", 1600000000000);

    const auto file = folder.getChildFile ("cache.xml");
    file.replaceWithText ("<XPLUGINCACHE><bundle path=\"" + bundle.getFullPathName() + "\" modTime=\""
                          + juce::String (timeOf (bundle)) + "\"><plugin name=\"P\" format=\"VST3\"/><OTHER/></bundle>"
                          + "<BUNDLE path=\"" + zero.getFullPathName() + "\" modTime=\"soon\"/></XPLUGINCACHE>");

    tesk::scan::LockedEnumerationCache locked;
    const auto counts = locked.importCacheFile (file, false);
    EXPECT_EQ (counts.bundles, 1);
    EXPECT_EQ (counts.types, 1);
    EXPECT_EQ (counts.stale, 1);
}

// A non-empty folder at the file's path makes the save fail. The dirty flag stays set, so a later
// save tries again and succeeds once the folder is gone.
TEST (EnumerationCache, FailedSaveIsLoggedAndRetried)
{
    tesk::test::LogCapture log;
    tesk::scan::LockedEnumerationCache locked;
    locked.loadEnumerationCacheIfNeeded();

    // The entry is the stored time, then the types.
    locked.enumerationCache()["/some/Bundle.vst3"] = { 1000, {} };
    // The entry was written through the reference, so the cache is marked dirty by hand.
    locked.markEnumerationCacheDirty();

    // A folder where the file should be (one with something in it, which cannot be replaced).
    pluginCacheFile().createDirectory();
    pluginCacheFile().getChildFile ("keep").replaceWithText ("x");
    locked.saveEnumerationCache();
    EXPECT_TRUE (log.contains ("cache: FAILED to write " + pluginCacheFile().getFullPathName()));
    EXPECT_TRUE (locked.isEnumerationCacheDirty());

    pluginCacheFile().deleteRecursively();
    locked.saveEnumerationCache();
    EXPECT_FALSE (locked.isEnumerationCacheDirty());
    EXPECT_TRUE (pluginCacheFile().existsAsFile());
}

TEST (EnumerationCache, ModuleReplacedInPlaceMakesTheEntryStale)
{
    const auto folder = tesk::test::makeTempFolder ("bundles");
    const auto bundle = tesk::test::makeFakeBundle (folder, "Updated.vst3", 1600000000000);
    const auto takenAt = timeOf (bundle);

    const auto file = folder.getChildFile ("cache.xml");
    writeCacheFile (file, "TESKPLUGINCACHE", { { bundle.getFullPathName(), takenAt, {} } });

    {
        tesk::scan::LockedEnumerationCache locked;
        EXPECT_EQ (locked.importCacheFile (file, false).bundles, 1);
        EXPECT_TRUE (locked.hasFreshEntry (bundle.getFullPathName(), takenAt));
        // Emptied so the second import below starts from an empty cache.
        locked.enumerationCache().clear();
    }

    // The package manager's way: the module is rewritten, the bundle folder keeps its time.
    const auto module = tesk::scan::bundleModuleFile (bundle);
    module.replaceWithText ("new module");
    // The module gets a later time while the folder is set back to its earlier one.
    module.setLastModificationTime (juce::Time (1700000000000));
    bundle.setLastModificationTime (juce::Time (1600000000000));

    // The bundle's time now follows the newer module, so the 1600000000000 stored earlier no
    // longer matches.
    EXPECT_EQ (timeOf (bundle), 1700000000000);

    tesk::scan::LockedEnumerationCache locked;
    const auto counts = locked.importCacheFile (file, false);
    EXPECT_EQ (counts.bundles, 0);
    EXPECT_EQ (counts.stale, 1);
}

// Seeding from a sibling accepts the stored time if it equals either the folder time or the
// combined time. The own file accepts only the combined time. A module older than the folder,
// stored at the module's own time, matches neither accepted time.
TEST (EnumerationCache, SiblingEntriesAreFreshAtTheFolderTimeOrTheCombinedTime)
{
    // Another product of the maker may key a bundle by its folder's time; a module copied in
    // after the folder was made is newer than the folder, yet the bundle is the same.
    constexpr juce::int64 folderTime = 1600000000000, moduleTime = 1600000060000, otherTime = 1600000030000;

    struct Row
    {
        const char* name;
        juce::int64 moduleStamp, stored;
        bool seeding, fresh;
    };

    // Name, module time, stored time, whether the file is read as a sibling, and whether the entry
    // is expected to be fresh.
    const Row rows[] = {
        { "sibling stored the folder's time",        moduleTime, folderTime, true,  true  },
        { "sibling stored the combined time",        moduleTime, moduleTime, true,  true  },
        { "sibling stored another time",             moduleTime, otherTime,  true,  false },
        { "sibling stored the older module's time",  folderTime - 60000, folderTime - 60000, true, false },
        { "own file stored the folder's time",       moduleTime, folderTime, false, false },
        { "own file stored the combined time",       moduleTime, moduleTime, false, true  },
    };

    const auto folder = tesk::test::makeTempFolder ("bundles");
    int index = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Every row gets its own bundle; index is advanced here, so Row0's cache file is
        // cache-1.xml.
        const auto bundle = tesk::test::makeFakeBundle (folder, "Row" + juce::String (index++) + ".vst3");
        tesk::scan::bundleModuleFile (bundle).setLastModificationTime (juce::Time (row.moduleStamp));
        // The folder time is set last and is the same for every row; ASSERT because each row
        // depends on it.
        ASSERT_TRUE (bundle.setLastModificationTime (juce::Time (folderTime)));

        const auto file = folder.getChildFile ("cache-" + juce::String (index) + ".xml");
        writeCacheFile (file, "OTHERPLUGINCACHE", { { bundle.getFullPathName(), row.stored, { tesk::test::makeType ("T") } } });

        tesk::scan::LockedEnumerationCache locked;
        // row.seeding chooses between the sibling rules and the own-file rules.
        const auto counts = locked.importCacheFile (file, row.seeding);
        EXPECT_EQ (counts.bundles, row.fresh ? 1 : 0);
        EXPECT_EQ (counts.stale, row.fresh ? 0 : 1);

        // Taken in, an entry is fresh by this catalogue's own time, so it is not opened again.
        if (row.fresh)
            EXPECT_TRUE (locked.hasFreshEntry (bundle.getFullPathName(), timeOf (bundle)));
    }
}
