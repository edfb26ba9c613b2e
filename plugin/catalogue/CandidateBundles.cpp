#include "catalogue/CandidateBundles.h"
#include "catalogue/BundleTime.h"
#include "catalogue/BundleWalk.h"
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
    juce::CriticalSection candidateCacheLock;
    juce::StringArray candidateCache;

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

    void rememberMissingFolders (const Folders& folders)
    {
        juce::StringArray missing;

        if (folders.useDefaults)
            for (const auto& folder : standardScanFolders())
                if (! juce::File (folder).isDirectory())
                    missing.add (folder);

        for (const auto& folder : folders.folders)
            if (! juce::File (folder).isDirectory())
                missing.add (folder);

        const juce::ScopedLock sl (missingFoldersLock);
        missingFolders = missing;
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

juce::StringArray getCandidateBundles (juce::AudioPluginFormat&, const std::function<bool()>& shouldStop)
{
    {
        const juce::ScopedLock sl (candidateCacheLock);

        if (! candidateCache.isEmpty())
            return candidateCache;
    }

    const auto searchPath = teskScanPath();
    rememberMissingFolders (currentScanFolders());

    // Our own walk rather than the format's: the format follows symbolic links blindly.
    const auto walked = findBundlesInFolders (searchPath, shouldStop);

    if (! walked.has_value())
        return {};

    const auto found = withoutExactDuplicates (*walked);

    juce::StringArray folderNames;

    for (int i = 0; i < searchPath.getNumPaths(); ++i)
        folderNames.add (searchPath[i].getFullPathName());

    teskLog ("scan: " + juce::String (found.size()) + " bundle(s) found in " + juce::String (searchPath.getNumPaths())
             + " folder(s): " + folderNames.joinIntoString (" | "));

    auto bundles = keepNewestCopies (found);
    dropOwnAndBlacklisted (bundles);

    const juce::ScopedLock sl (candidateCacheLock);
    candidateCache = bundles;
    return bundles;
}

void clearCandidateBundles()
{
    const juce::ScopedLock sl (candidateCacheLock);
    candidateCache.clear();
}

juce::StringArray missingScanFolders()
{
    const juce::ScopedLock sl (missingFoldersLock);
    return missingFolders;
}
}
