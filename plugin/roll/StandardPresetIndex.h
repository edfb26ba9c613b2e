#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tesk::roll
{
/** One ".vstpreset" file of the standard preset folders. */
struct StandardPresetEntry
{
    juce::File file;
    juce::String classId;       // the plug-in class named in the file's header; never empty
    juce::String folderName;    // the name of the folder that holds the file
};

/** Every ".vstpreset" file below the standard preset folders (links followed, loops ended,
    hidden files included), except default-looking names and files without a class id in
    their header. Built on the first call in the process and never refreshed, so files added
    later are seen by the next process only. Any thread but the audio thread; the index lock
    is held for the whole first walk, so a caller that comes meanwhile waits for it. Never
    call with another roll lock or the enumeration-cache lock held. */
std::vector<StandardPresetEntry> getStandardPresetEntries();

/** The folders the index walks, in order: "~/.vst3/presets", "/usr/share/vst3/presets",
    "/usr/local/share/vst3/presets" (each holding <maker>/<plug-in>/ folders). Any thread. */
juce::Array<juce::File> standardPresetFolders();

/** Puts other folders in place of the standard ones, so tests never read the machine's
    presets. Call before the index is first used. */
void setStandardPresetFoldersForTesting (const juce::Array<juce::File>& folders);

/** The index of the given folders, walked now; a folder named twice is walked once. What
    getStandardPresetEntries() builds once. Any thread but the audio thread; no lock. */
std::vector<StandardPresetEntry> indexStandardPresets (const juce::Array<juce::File>& folders);
}
