#pragma once

#include "catalogue/ScanPaths.h"

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** The folders walked for VST3 bundles now: the standard ones (unless switched off) and the
    extra ones of "scan-paths.txt". */
juce::StringArray currentScanRoots();

//==============================================================================
/** The user's scan folders. The first call in the process reads "scan-paths.txt"; later
    calls only copy. Any thread. */
Folders currentScanFolders();

/** Replaces the scan folders for the rest of the process (the file is not written here).
    Any thread. */
void replaceScanFolders (const Folders& folders);

/** "scan-paths.txt" in the per-user folder. */
juce::File scanPathsFile();

/** The largest "scan-paths.txt" read: some 40,000 folder lines, far beyond the folders walked. */
constexpr juce::int64 maxScanPathsFileBytes = 4 * 1024 * 1024;

/** Reads a scan-paths file into a record, every extra folder it lists (only the first
    maxScanFolders are walked). A file that is not a regular file or is too large reads as the
    defaults and is set aside, lines that are not text are skipped, and each of these, like
    the folders not walked, is logged naming the file. Any thread. */
Folders readScanPathsFile (const juce::File& file);

/** The machine's standard VST3 folders, in the VST3 format's own search order: "~/.vst3",
    "/usr/lib/vst3", "/usr/local/lib/vst3" as full paths. Any thread. */
const juce::StringArray& standardScanFolders();

/** Puts other folders in place of the standard ones, so tests never walk the machine's real
    plug-ins. Call before anything else of the catalogue runs. */
void setStandardScanFoldersForTesting (const juce::StringArray& folders);

/** The folders actually walked, outer folders only and existing ones only; computed afresh
    at every call. Any thread. */
juce::FileSearchPath teskScanPath();

/** The folders of teskScanPath() as files, in the same order. Any thread. */
juce::Array<juce::File> currentScanRootFiles();
}
