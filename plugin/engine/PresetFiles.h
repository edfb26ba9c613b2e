#pragma once

#include <juce_core/juce_core.h>

/*  Where chain presets live: one ".teskchain" file per preset, named after the preset, in the
    "presets" folder beside the enumeration cache. Names come from the page, so a name never
    leads outside that folder.
*/
namespace tesk
{
/** The "presets" folder of the per-user folder. Creates nothing. */
juce::File presetFolder();

/** The name a preset is saved and listed under: control characters removed, made a legal file
    name by the framework's rule (which also shortens very long names), then trimmed. Empty when
    nothing is left, or nothing but dots. Pure. */
juce::String presetFileName (const juce::String& name);

/** The preset file of a name, always directly inside the folder ("~x" is a file named
    "~x.teskchain" there, not a home folder); an empty File when the name has none. Pure. */
juce::File presetFileIn (const juce::File& folder, const juce::String& name);

/** The longest preset file name, in UTF-8 bytes: the longest the system takes (255) less room
    for the temporary file beside it that a save writes first, whose name is longer. */
constexpr int maxPresetFileNameBytes = 255 - 32;

/** Why a save under `name` must not write the file the name maps to, or empty when it may.
    Two names can map to one file ("a/b" and "ab", "keep " and "keep", names sharing their
    first 128 characters), so a save never replaces a preset listed under another name: when
    `fileExists` and the name had to be changed to become its file name, the save is refused.
    A name whose file name would be longer than maxPresetFileNameBytes is refused too. Pure. */
juce::String presetSaveRefusal (const juce::String& name, bool fileExists);

/** The largest preset file read: a chain of sixteen plug-ins whose states take megabytes each
    fits well within it. */
constexpr juce::int64 maxPresetFileBytes = 128 * 1024 * 1024;
}
