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
    every other, so a pasted list of thousands would stall every roll. The folders beyond it
    are the user's all the same: they stay in the record and in "scan-paths.txt". */
constexpr int maxScanFolders = 256;

/** The first maxScanFolders extra folders: the ones walked. Pure; any thread. */
juce::StringArray foldersWalked (const juce::StringArray& folders);

/** The log line naming the extra folders beyond the cap, which are kept but not walked (a
    long list is cut short); empty when there are none. Pure. */
juce::String describeFoldersNotWalked (const juce::StringArray& folders);

/** Cleans one folder path of surrounding blanks, quotes and trailing separators, leaving a
    lone slash and drive roots alone. Pure; any thread. */
juce::String tidyFolder (juce::String path);

/** The text of "scan-paths.txt" for a record, with LF line breaks (the writer turns them into
    CR LF). Pure; any thread. */
juce::String formatScanPaths (const Folders& folders);
}
