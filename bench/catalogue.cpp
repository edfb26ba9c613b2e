// The catalogue's start-up costs on a large installation: reading a cache of 5,000 bundles
// holding 7,500 plug-in types (and writing it again), walking 5,000 bundles spread over three
// folders, walking 1,000 and 10,000 distinct folders each reached by two paths (a folder of
// folders and a folder of links to them), and reading a scan-paths file of 100, 1,000 and 10,000
// folders.

#include "BenchHome.h"
#include "catalogue/BundleWalk.h"
#include "catalogue/CandidateBundles.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/BundleTime.h"
#include "catalogue/ScanFolders.h"
#include "catalogue/ScanPaths.h"

#include <benchmark/benchmark.h>

namespace
{
    // 5,000 bundles; even-numbered bundles carry two types and odd ones one, so the cache holds
    // 2,500 × 2 + 2,500 = 7,500 types, as cacheLoad checks.
    constexpr int bundleCount = 5000;

    juce::File benchFolder()
    {
        // Built on first use and shared by every benchmark for the whole run; main deletes it
        // after the benchmarks finish.
        static const juce::File folder = []
        {
            auto f = juce::File::createTempFile ("tesk-bench-catalogue");
            f.createDirectory();
            return f;
        }();
        return folder;
    }

    // 5,000 bundle folders with their module files, a third in each of three folders.
    const juce::StringArray& installedBundles()
    {
        // Built once, on first call, so later benchmarks reuse the same tree. Bundle 41, for
        // example, lands in vst3-2/Maker 1/Plug-in 41.vst3.
        static const juce::StringArray bundles = []
        {
            juce::StringArray paths;

            for (int i = 0; i < bundleCount; ++i)
            {
                const auto bundle = benchFolder().getChildFile ("vst3-" + juce::String (i % 3))
                                                 .getChildFile ("Maker " + juce::String (i % 40))
                                                 .getChildFile ("Plug-in " + juce::String (i) + ".vst3");
                // Only the module file inside each bundle is made, empty.
                const auto module = tesk::scan::bundleModuleFile (bundle);
                module.getParentDirectory().createDirectory();
                module.create();
                paths.add (bundle.getFullPathName());
            }

            return paths;
        }();
        return bundles;
    }

    juce::File writeLargeCache()
    {
        juce::XmlElement root ("TESKPLUGINCACHE");
        root.setAttribute ("version", 1);

        for (int i = 0; i < bundleCount; ++i)
        {
            const auto& path = installedBundles()[i];
            auto* bundle = root.createNewChildElement ("BUNDLE");
            bundle->setAttribute ("path", path);
            // The modification time is read from the file just made, so every cache entry matches
            // its bundle on disk.
            bundle->setAttribute ("modTime", juce::String (tesk::scan::bundleModificationTime (path)));

            // Even i gives two types, odd i gives one.
            for (int t = 0; t < (i % 2 == 0 ? 2 : 1); ++t)
            {
                juce::PluginDescription type;
                type.name = "Effect " + juce::String (i) + "." + juce::String (t);
                type.descriptiveName = type.name;
                type.pluginFormatName = "VST3";
                type.category = "Fx|Delay";
                type.manufacturerName = "Maker " + juce::String (i % 40);
                type.version = "1.0.0";
                type.fileOrIdentifier = path;
                type.uniqueId = type.name.hashCode();
                type.deprecatedUid = type.uniqueId;
                type.numInputChannels = type.numOutputChannels = 2;
                bundle->addChildElement (type.createXml().release());
            }
        }

        auto file = benchFolder().getChildFile ("plugin-cache.xml");
        // Written as plain text with no Unicode header and CRLF line ends.
        file.replaceWithText (root.toString(), false, false, "\r\n");
        return file;
    }

    void cacheLoad (benchmark::State& state)
    {
        // The file is written once, outside the timed loop, so only the import is measured.
        const auto file = writeLargeCache();
        tesk::scan::LockedEnumerationCache cache;

        for (auto _ : state)
        {
            // Emptied on every pass so each import starts from nothing rather than adding to the
            // last one.
            cache.enumerationCache().clear();
            const auto counts = cache.importCacheFile (file, false);

            if (counts.bundles != bundleCount || counts.types != 7500)
                state.SkipWithError ("cache did not load whole");
        }
    }

    void candidateWalk (benchmark::State& state)
    {
        // Called only so the bundle tree exists before timing starts.
        installedBundles();

        tesk::scan::Folders folders;
        // Without defaults, only the three vst3-N folders below are walked.
        folders.useDefaults = false;

        for (int i = 0; i < 3; ++i)
            folders.folders.add (benchFolder().getChildFile ("vst3-" + juce::String (i)).getFullPathName());

        tesk::scan::replaceScanFolders (folders);
        juce::VST3PluginFormat format;

        for (auto _ : state)
        {
            // Dropped on every pass so each call walks the disk instead of returning the previous
            // result.
            tesk::scan::clearCandidateBundles();
            const auto found = tesk::scan::getCandidateBundles (format);

            if (found.size() != bundleCount)
                state.SkipWithError ("walk missed bundles");
        }
    }

    // N folders in "real", each also reached through a link in "links"; a bundle in every
    // hundredth folder.
    juce::File linkedFolders (int count)
    {
        const auto top = benchFolder().getChildFile ("linked-" + juce::String (count));

        // The tree is kept across runs and arguments; a second call reuses it rather than building
        // it again.
        if (top.isDirectory())
            return top;

        for (int i = 0; i < count; ++i)
        {
            const auto folder = top.getChildFile ("real/F" + juce::String (i));
            folder.getChildFile ("notes.txt").create();

            // One bundle per hundred folders: count 1,000 gives bundles at F0, F100 … F900, ten in
            // all.
            if (i % 100 == 0)
                folder.getChildFile ("Plug-in " + juce::String (i) + ".vst3").createDirectory();

            // Each folder gets a link links/Li pointing to it, so a walk of the top folder meets
            // every folder twice.
            folder.createSymbolicLink (top.getChildFile ("links/L" + juce::String (i)), false);
        }

        return top;
    }

    void linkedFolderWalk (benchmark::State& state)
    {
        const auto count = (int) state.range (0);
        juce::FileSearchPath path;
        path.add (linkedFolders (count));

        for (auto _ : state)
        {
            const auto found = tesk::scan::findBundlesInFolders (path);

            // Expected count / 100 bundles, each found once although it is reachable by both its
            // real path and its link.
            if (! found.has_value() || found->size() != count / 100)
                state.SkipWithError ("walk missed bundles or found one twice");
        }

        // Gives the Complexity() fit its N.
        state.SetComplexityN (count);
    }

    // The whole cache written again, as a long pass does every few seconds.
    void cacheSave (benchmark::State& state)
    {
        const auto file = writeLargeCache();
        tesk::scan::LockedEnumerationCache cache;
        // Loaded once before the loop so only saving is timed.
        cache.enumerationCache().clear();
        cache.importCacheFile (file, false);

        for (auto _ : state)
        {
            // Marked dirty on every pass so each save really writes; the check below expects the
            // save to clear the flag.
            cache.markEnumerationCacheDirty();
            cache.saveEnumerationCache();

            if (cache.isEnumerationCacheDirty())
                state.SkipWithError ("cache was not saved");
        }
    }

    // A scan-paths file a user pasted a long list into: folders with blanks, quotes, trailing
    // slashes, a repeat in other letter case now and then, and comments.
    void scanPathsParse (benchmark::State& state)
    {
        const auto folders = (int) state.range (0);
        juce::String text ("# Tesk - where to look for plug-ins.\n#\n");

        for (int i = 0; i < folders; ++i)
        {
            const auto folder = "/Volumes/Samples " + juce::String (i % 7) + "/Plug-Ins/Maker " + juce::String (i) + "/VST3";
            // Every third folder is quoted, padded with blanks and given a trailing slash.
            text << (i % 3 == 0 ? "  '" + folder + "/'  " : folder) << "\n";

            // Every 50th folder is repeated in upper case, followed by a comment and a blank line.
            // At 100 folders that adds repeats for folders 0 and 50, yet the check still expects
            // exactly 100.
            if (i % 50 == 0)
                text << folder.toUpperCase() << "\n# a note\n\n";
        }

        for (auto _ : state)
        {
            const auto parsed = tesk::scan::parseScanPaths (text);

            if (parsed.folders.size() != folders)
                state.SkipWithError ("folders lost or repeated");
        }

        state.SetComplexityN (folders);
    }
}

BENCHMARK (cacheLoad)->Unit (benchmark::kMillisecond);
BENCHMARK (cacheSave)->Unit (benchmark::kMillisecond);
BENCHMARK (candidateWalk)->Unit (benchmark::kMillisecond);
// Run with 1,000 and 10,000 folders, each with a fitted complexity curve.
BENCHMARK (linkedFolderWalk)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->Complexity();
BENCHMARK (scanPathsParse)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->Complexity();

int main (int argc, char** argv)
{
    // Private home: the walk logs, and nothing may touch the real per-user folder.
    const BenchHome home;
    // Set to no standard folders, so the walk sees only the folders the benchmarks name.
    tesk::scan::setStandardScanFoldersForTesting ({});

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // benchFolder is a temporary folder of its own, outside the private home, so it is deleted
    // here on its own.
    benchFolder().deleteRecursively();
    return 0;
}
