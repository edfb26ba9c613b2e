/*
 * Holds the process's scan folders in one lock-guarded state, filled lazily from "scan-paths.txt",
 * and combines them with the standard VST3 folders into the path that is walked.
 * currentScanFolders reads the file on its first call only and copies afterwards.
 * replaceScanFolders overrides the state without writing and marks it loaded, so the file is not
 * read after that. teskScanPath rebuilds the walked path from a copy on every call, and the root
 * functions are derived from it.
 */
#include "catalogue/ScanFolders.h"
#include "core/Log.h"
#include "core/UserFileReading.h"
#include "core/UserFiles.h"

namespace tesk::scan
{
namespace
{
    struct ScanFolderState
    {
        juce::CriticalSection lock;
        Folders folders;
        // True once the file has been read or the folders replaced, whichever came first.
        bool loaded = false;
    };

    ScanFolderState& state()
    {
        // A function-local static, so it is created on first use, from whichever thread gets there
        // first.
        static ScanFolderState s;
        return s;
    }

    juce::StringArray& standardFolderList()
    {
        static juce::StringArray list = []
        {
            // The home folder is resolved once, when the list is first needed.
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
            return juce::StringArray { home.getChildFile (".vst3").getFullPathName(),
                                       "/usr/lib/vst3",
                                       "/usr/local/lib/vst3" };
        }();
        return list;
    }
}

Folders readScanPathsFile (const juce::File& file)
{
    const auto bytes = tesk::readRegularFile (file, maxScanPathsFileBytes);

    if (bytes.reason == tesk::UnreadableReason::missing)
        return {};

    if (! bytes.ok())
    {
        // Whether the file was set aside or not, nothing of it is used.
        tesk::refuseUserFile (file, bytes.reason, maxScanPathsFileBytes, "scan: ", "walking the standard folders only");
        return {};
    }

    const auto lines = tesk::splitTextLines (bytes.data.getData(), bytes.data.getSize());

    if (lines.damagedLines > 0)
        teskLog ("scan: skipped " + juce::String (lines.damagedLines) + " line(s) of " + file.getFullPathName()
                 + " that are not text");

    auto folders = parseScanPathLines (lines.lines);

    // Folders past maxScanFolders are only logged; they stay in the record.
    if (const auto line = describeFoldersNotWalked (folders.folders); line.isNotEmpty())
        teskLog (line);

    return folders;
}

juce::File scanPathsFile()
{
    return pluginCacheFile().getSiblingFile ("scan-paths.txt");
}

Folders currentScanFolders()
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (! s.loaded)
    {
        // Set even when the read fails or yields nothing, so a broken file is not read again on
        // every call.
        s.loaded = true;
        s.folders = readScanPathsFile (scanPathsFile());
    }

    return s.folders;
}

void replaceScanFolders (const Folders& folders)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    s.folders = folders;
    // Marks the state loaded, so a first currentScanFolders afterwards cannot overwrite it from
    // the file.
    s.loaded = true;
}

const juce::StringArray& standardScanFolders()
{
    return standardFolderList();
}

void setStandardScanFoldersForTesting (const juce::StringArray& folders)
{
    standardFolderList() = folders;
}

juce::FileSearchPath teskScanPath()
{
    const auto folders = currentScanFolders();
    juce::FileSearchPath path;

    // Standard folders come first, then the extras up to maxScanFolders.
    if (folders.useDefaults)
        for (const auto& folder : standardScanFolders())
            path.add (juce::File (folder));

    for (const auto& folder : foldersWalked (folders.folders))
        path.add (juce::File (folder));

    // Drops any folder inside another one and any repeat, then any folder that does not exist.
    // With "/usr/lib/vst3" and "/usr/lib/vst3/sub" both listed, only the outer one is walked.
    path.removeRedundantPaths();
    path.removeNonExistentPaths();
    return path;
}

juce::Array<juce::File> currentScanRootFiles()
{
    const auto path = teskScanPath();
    juce::Array<juce::File> roots;

    for (int i = 0; i < path.getNumPaths(); ++i)
        roots.add (path[i]);

    return roots;
}

juce::StringArray currentScanRoots()
{
    juce::StringArray roots;

    for (const auto& root : currentScanRootFiles())
        roots.add (root.getFullPathName());

    return roots;
}
}
