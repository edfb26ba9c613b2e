#include "catalogue/CandidateBundles.h"
#include "catalogue/BundleTime.h"
#include "catalogue/BundleWalk.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/Quarantine.h"
#include "catalogue/ScanFolders.h"
#include "core/Log.h"
#include "catalogue/SelfBundle.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tesk::scan
{
namespace
{
    // Lock order: candidateCacheLock, then missingFoldersLock; neither is held during a walk.
    juce::CriticalSection candidateCacheLock;
    juce::StringArray candidateCache;
    juce::uint64 candidateGeneration = 0;       // raised by every clear

    juce::CriticalSection missingFoldersLock;
    juce::StringArray missingFolders;

    juce::String fileNameOf (const juce::String& path)
    {
        return path.fromLastOccurrenceOf ("/", false, false);
    }

    // The same path found twice (a folder reached twice through links) counts once; case counts.
    juce::StringArray withoutExactDuplicates (const juce::StringArray& paths)
    {
        juce::StringArray unique;
        std::unordered_set<juce::String> seen;

        for (const auto& path : paths)
            if (seen.insert (path).second)
                unique.add (path);

        return unique;
    }

    juce::StringArray foldersMissingFrom (const Folders& folders)
    {
        juce::StringArray missing;

        if (folders.useDefaults)
            for (const auto& folder : standardScanFolders())
                if (! juce::File (folder).isDirectory())
                    missing.add (folder);

        for (const auto& folder : folders.folders)
            if (! juce::File (folder).isDirectory())
                missing.add (folder);

        return missing;
    }

    void dropOwnAndBlacklisted (juce::StringArray& bundles)
    {
        int skipped = 0;
        std::vector<bool> keep ((size_t) bundles.size(), true);

        // From the last to the first, as the log lines have always come; the list is rebuilt
        // once rather than shifted at every removal.
        for (int i = bundles.size(); --i >= 0;)
        {
            const auto& path = bundles[i];

            if (isSelfBundle (path))
            {
                keep[(size_t) i] = false;
            }
            else if (isBlacklistedBundle (path))
            {
                teskLog ("scan: skipping blacklisted bundle (hangs enumeration): " + path);
                keep[(size_t) i] = false;
                ++skipped;
            }
        }

        if (std::find (keep.begin(), keep.end(), false) != keep.end())
        {
            juce::StringArray kept;

            for (int i = 0; i < bundles.size(); ++i)
                if (keep[(size_t) i])
                    kept.add (bundles[i]);

            bundles.swapWith (kept);
        }

        if (skipped > 0)
            teskLog ("scan: skipped " + juce::String (skipped) + " blacklisted bundle(s) before enumeration");
    }
}

juce::StringArray keepNewestCopies (const juce::StringArray& paths)
{
    juce::StringArray result;
    std::unordered_map<juce::String, int> positionByName;
    int duplicates = 0;

    for (const auto& path : paths)
    {
        const auto name = fileNameOf (path);
        const auto key = name.toLowerCase();
        const auto found = positionByName.find (key);

        if (found == positionByName.end())
        {
            positionByName.emplace (key, result.size());
            result.add (path);
            continue;
        }

        auto& kept = result.getReference (found->second);

        if (bundleModificationTime (path) > bundleModificationTime (kept))
            kept = path;

        teskLog ("scan: " + name + " is installed in two folders - using the newer copy at " + kept);
        ++duplicates;
    }

    if (duplicates > 0)
        teskLog ("scan: " + juce::String (duplicates) + " bundle(s) were installed in more than one folder and counted once");

    return result;
}

namespace
{
    /** One walk of the scan folders as they are now: the candidates and the folders found
        missing. No value when the stop test or the thread's cancellation ended it. */
    struct FolderWalk
    {
        juce::StringArray bundles, missing;
    };

    std::optional<FolderWalk> walkScanFolders (const std::function<bool()>& shouldStop)
    {
        const auto searchPath = teskScanPath();
        FolderWalk walk;
        walk.missing = foldersMissingFrom (currentScanFolders());

        // Our own walk rather than the format's: the format follows symbolic links blindly.
        const auto walked = findBundlesInFolders (searchPath, shouldStop);

        if (! walked.has_value())
            return std::nullopt;

        const auto found = withoutExactDuplicates (*walked);

        juce::StringArray folderNames;

        for (int i = 0; i < searchPath.getNumPaths(); ++i)
            folderNames.add (searchPath[i].getFullPathName());

        teskLog ("scan: " + juce::String (found.size()) + " bundle(s) found in " + juce::String (searchPath.getNumPaths())
                 + " folder(s): " + folderNames.joinIntoString (" | "));

        walk.bundles = keepNewestCopies (found);
        dropOwnAndBlacklisted (walk.bundles);
        return walk;
    }
}

std::optional<juce::StringArray> findCandidateBundles (juce::AudioPluginFormat&, const std::function<bool()>& shouldStop)
{
    for (;;)
    {
        juce::uint64 generation = 0;

        {
            const juce::ScopedLock sl (candidateCacheLock);

            if (! candidateCache.isEmpty())
                return candidateCache;

            generation = candidateGeneration;
        }

        auto walk = walkScanFolders (shouldStop);

        if (! walk.has_value())
            return std::nullopt;

        bool stored = false;

        {
            const juce::ScopedLock sl (candidateCacheLock);

            // Folders set or walked again while this walk ran: what it found may be the old
            // folders' bundles, and stored it would stand until the next clear.
            if (generation == candidateGeneration)
            {
                candidateCache = walk->bundles;

                const juce::ScopedLock ml (missingFoldersLock);
                missingFolders = walk->missing;
                stored = true;
            }
        }

        if (stored)
        {
            forgetVanishedBundles();
            return walk->bundles;
        }

        teskLog ("scan: the folders changed during the walk - walking them again");
    }
}

juce::StringArray getCandidateBundles (juce::AudioPluginFormat& format, const std::function<bool()>& shouldStop)
{
    return findCandidateBundles (format, shouldStop).value_or (juce::StringArray());
}

void clearCandidateBundles()
{
    const juce::ScopedLock sl (candidateCacheLock);
    candidateCache.clear();
    ++candidateGeneration;
}

juce::StringArray missingScanFolders()
{
    const juce::ScopedLock sl (missingFoldersLock);
    return missingFolders;
}
}
