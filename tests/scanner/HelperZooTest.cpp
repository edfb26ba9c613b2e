// Real plug-in types over the helper pipe: the zoo's bundles opened in TeskScanner processes
// must come back exactly as this process's own VST3 hosting describes them, and survive the
// enumeration cache's file.

#include "ScannerTestSupport.h"
#include "catalogue/BundleEnumeration.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/HelperProgram.h"
#include "catalogue/HelperWorkers.h"
#include "catalogue/Quarantine.h"
#include "catalogue/RecordFiles.h"
#include "catalogue/ScanFolders.h"
#include "core/UserFiles.h"
#include "support/ZooBundles.h"
#include "support/ZooHosting.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
    struct HelperZooTest : tesk::test::HelperFixture
    {
        juce::Array<juce::PluginDescription> openInHelper (const juce::File& bundle)
        {
            bool fromCache = true;
            auto types = tesk::scan::enumerateBundleCached (bundle.getFullPathName(), fromCache, {}, 0);
            EXPECT_FALSE (fromCache) << bundle.getFullPathName();
            return types;
        }

        std::optional<tesk::scan::CachedBundle> cached (const juce::File& bundle)
        {
            tesk::scan::LockedEnumerationCache locked;
            const auto& cache = locked.enumerationCache();
            const auto found = cache.find (bundle.getFullPathName().toStdString());

            if (found == cache.end())
                return std::nullopt;

            return found->second;
        }

        /** The process ids that entered a zoo module. */
        juce::Array<int> openers() const      { return tesk::test::readProbeFile (probeFile); }

        tesk::test::LogCapture log;
        juce::File probeFile = tesk::test::makeTempFolder ("probe").getChildFile ("probe.txt");
        tesk::test::ScopedEnv probe { "ZOO_PROBE_FILE", probeFile.getFullPathName() };
    };

    /** Everything a description carries that the rest of the system reads, field by field
        (the time of the look-up is the one field that may differ). */
    juce::String differences (const juce::PluginDescription& a, const juce::PluginDescription& b)
    {
        juce::StringArray d;
        const auto check = [&] (const char* field, const juce::String& x, const juce::String& y)
        {
            if (x != y)
                d.add (juce::String (field) + ": \"" + x + "\" against \"" + y + "\"");
        };

        check ("name", a.name, b.name);
        check ("descriptiveName", a.descriptiveName, b.descriptiveName);
        check ("pluginFormatName", a.pluginFormatName, b.pluginFormatName);
        check ("category", a.category, b.category);
        check ("manufacturerName", a.manufacturerName, b.manufacturerName);
        check ("version", a.version, b.version);
        check ("fileOrIdentifier", a.fileOrIdentifier, b.fileOrIdentifier);
        check ("uniqueId", juce::String (a.uniqueId), juce::String (b.uniqueId));
        check ("deprecatedUid", juce::String (a.deprecatedUid), juce::String (b.deprecatedUid));
        check ("isInstrument", juce::String ((int) a.isInstrument), juce::String ((int) b.isInstrument));
        check ("numInputChannels", juce::String (a.numInputChannels), juce::String (b.numInputChannels));
        check ("numOutputChannels", juce::String (a.numOutputChannels), juce::String (b.numOutputChannels));
        check ("hasSharedContainer", juce::String ((int) a.hasSharedContainer), juce::String ((int) b.hasSharedContainer));
        check ("identifier", a.createIdentifierString(), b.createIdentifierString());
        return d.joinIntoString ("; ");
    }
}

TEST_F (HelperZooTest, RealTypesComeBackFromTheHelperAsTheyAre)
{
    // Flood writes over a megabyte to each of the helper's output streams before it answers;
    // the others fail to load in ways a helper must answer (empty) rather than die of.
    struct Case { const char* bundle; int types; bool compareInProcess; };
    const Case cases[] = {
        { "Zoo Gain",            1, true },
        { "Zoo Mono Filter",     1, true },
        { "Zoo Synth",           1, true },
        { "Zoo Multi",           2, true },
        { "Zoo Flood",           1, false },
        { "Zoo Garbage",         0, true },
        { "Zoo Empty",           0, true },
        { "Zoo Missing Library", 0, true },
    };

    juce::Array<juce::PluginDescription> gain;

    for (const auto& c : cases)
    {
        const auto bundle = tesk::test::zooBundle (c.bundle);
        ASSERT_TRUE (bundle.isDirectory()) << c.bundle;

        const auto types = openInHelper (bundle);

        if (juce::String (c.bundle) == "Zoo Gain")
            gain = types;

        ASSERT_EQ (types.size(), c.types) << c.bundle;
        EXPECT_TRUE (log.contains ("scan: opened " + bundle.getFileName() + " -> " + juce::String (c.types) + " type(s)"))
            << c.bundle;

        const auto entry = cached (bundle);
        ASSERT_TRUE (entry.has_value()) << c.bundle;
        ASSERT_EQ (entry->types.size(), c.types) << c.bundle;

        if (c.compareInProcess)
        {
            const auto here = tesk::test::zooTypes (c.bundle);
            ASSERT_EQ (here.size(), c.types) << c.bundle;

            for (int i = 0; i < c.types; ++i)
            {
                EXPECT_EQ (differences (types[i], *here[i]), juce::String()) << c.bundle << " type " << i;
                EXPECT_EQ (differences (entry->types[i], *here[i]), juce::String()) << c.bundle << " type " << i << " (cache)";
            }
        }
    }

    // The helper did the opening (the first entries of the probe file are its own), one
    // helper all along, and nothing was counted against any bundle.
    const auto ids = openers();
    ASSERT_FALSE (ids.isEmpty());
    EXPECT_NE (ids[0], (int) ::getpid());
    EXPECT_EQ (ids[0], tesk::scan::helperProcessId (0));
    EXPECT_FALSE (tesk::scan::strikesFile().exists());
    EXPECT_FALSE (log.contains ("killed the scanner"));

    // What the gain plug-in is, written out, so that a change on both sides still shows.
    ASSERT_EQ (gain.size(), 1);
    EXPECT_EQ (gain[0].name, "Zoo Gain");
    EXPECT_EQ (gain[0].manufacturerName, "Zoo Audio");
    EXPECT_EQ (gain[0].category, "Fx|Dynamics");
    EXPECT_EQ (gain[0].pluginFormatName, "VST3");
    EXPECT_FALSE (gain[0].isInstrument);
    EXPECT_EQ (gain[0].numInputChannels, 2);
    EXPECT_EQ (gain[0].numOutputChannels, 2);
    EXPECT_NE (gain[0].uniqueId, 0);
    EXPECT_EQ (juce::File (gain[0].fileOrIdentifier), tesk::test::zooBundle ("Zoo Gain"));
}

TEST_F (HelperZooTest, NonAsciiBundleRoundTripsThroughHelperAndCacheFile)
{
    const auto name = juce::String (juce::CharPointer_UTF8 ("\xc3\x9cn\xc3\xaf Fx"));     // "Ünï Fx"
    const auto folder = tesk::test::makeTempFolder ("unicode")
                            .getChildFile (juce::CharPointer_UTF8 ("Pl\xc3\xbcg-ins \xe6\x97\xa5\xe6\x9c\xac"));
    const auto bundle = tesk::test::copyZooBundles ({ name }, folder)[0];
    ASSERT_TRUE (bundle.isDirectory());

    const auto types = openInHelper (bundle);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0].name, name);
    EXPECT_EQ (types[0].manufacturerName, "Namesake Audio");
    EXPECT_EQ (types[0].fileOrIdentifier, bundle.getFullPathName());
    EXPECT_NE (openers()[0], (int) ::getpid());
    EXPECT_TRUE (log.contains ("scan: opened " + name + ".vst3 -> 1 type(s)")) << log.text();

    // Saved, forgotten and read back: the same path finds the same type, still fresh.
    {
        tesk::scan::LockedEnumerationCache cache;
        cache.saveEnumerationCache();
        ASSERT_TRUE (pluginCacheFile().existsAsFile());
        cache.enumerationCache().clear();

        const auto counts = cache.importCacheFile (pluginCacheFile(), false);
        EXPECT_EQ (counts.bundles, 1);
        EXPECT_EQ (counts.types, 1);
        EXPECT_EQ (counts.stale, 0);
    }

    const auto entry = cached (bundle);
    ASSERT_TRUE (entry.has_value());
    ASSERT_EQ (entry->types.size(), 1);
    EXPECT_EQ (differences (entry->types[0], types[0]), juce::String());

    const auto opensBefore = openers().size();
    bool fromCache = false;
    const auto again = tesk::scan::enumerateBundleCached (bundle.getFullPathName(), fromCache, {}, 0);
    EXPECT_TRUE (fromCache);
    ASSERT_EQ (again.size(), 1);
    EXPECT_EQ (again[0].name, name);
    EXPECT_EQ (openers().size(), opensBefore);     // not opened again
}
