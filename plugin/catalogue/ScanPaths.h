#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** The user's scan-folder settings as "scan-paths.txt" holds them: the extra folders to walk
    and whether the standard VST3 folders are walked as well. */
struct Folders
{
    /** Extra folders in file order; each tidied, absolute, no two equal ignoring case. */
    juce::StringArray folders;

    /** The standard VST3 folders are walked too (the file's "defaults=" switch). */
    bool useDefaults = true;

    bool operator== (const Folders& other) const
    {
        return useDefaults == other.useDefaults && folders == other.folders;
    }
};

/** Reads the text of "scan-paths.txt" (any line breaks, comments, blanks, quotes) into a
    record. Linear in the text's length, however many folders it lists. Pure; any thread. */
Folders parseScanPaths (const juce::String& text);

/** The same for a file already split into lines. Pure; any thread. */
Folders parseScanPathLines (const juce::StringArray& lines);

/** The folders in order, each kept only when no earlier one equals it ignoring case. Linear.
    Pure; any thread. */
juce::StringArray withoutRepeatsIgnoringCase (const juce::StringArray& folders);

/** The most extra folders walked: each one is walked at every rescan and checked against
    every other, so a pasted list of thousands would stall every roll. */
constexpr int maxScanFolders = 256;

/** Keeps the first maxScanFolders extra folders and returns the ones dropped, in order.
    Pure; any thread. */
juce::StringArray dropFoldersBeyondCap (juce::StringArray& folders);

/** The log line naming folders dropped by the cap (a long list is cut short). Pure. */
juce::String describeDroppedFolders (const juce::StringArray& dropped);

/** Cleans one folder path of surrounding blanks, quotes and trailing separators, leaving a
    lone slash and drive roots alone. Pure; any thread. */
juce::String tidyFolder (juce::String path);

/** The text of "scan-paths.txt" for a record, with LF line breaks (the writer turns them into
    CR LF). Pure; any thread. */
juce::String formatScanPaths (const Folders& folders);
}
