#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tesk::roll
{
/** The largest preset file of any kind that is read whole (".nksf", ".vpreset",
    "PBPresets.json", ".vstpreset"): far above any real preset, far below what would hurt. */
constexpr juce::int64 largestPresetFileBytes = 8 * 1024 * 1024;

/** One preset that a plug-in's maker keeps in a file of its own. */
struct ProprietaryPresetEntry
{
    /** What kind of file holds the preset (the value 2 is not used). */
    enum Kind
    {
        nksFile = 0,            ///< an Arturia NKS preset file, ".nksf"
        valhallaFile = 1,       ///< a Valhalla DSP ".vpreset" file
        goodhertzPreset = 3     ///< one preset of a Goodhertz "PBPresets.json"
    };

    int kind = nksFile;
    juce::File file;
    juce::String presetName;    // the file's name without extension, or the preset's "name"
    int indexInFile = 0;        // Goodhertz: the preset's running number in its file, from 0
    juce::var values;           // Goodhertz: the preset's "values" object; void otherwise
};

/** The folders the makers' presets are looked for in: stand-ins for the application data
    folder that all users share and for the user's own. */
struct MakerPresetFolders
{
    juce::Array<juce::File> shared;
    juce::Array<juce::File> user;
};

/** The makers' presets for a plug-in type: Arturia NKS files in the matching product's
    "Third Party/Native Instruments/presets" folder under "Arturia", Valhalla DSP ".vpreset"
    files in the matching product's folder under "Valhalla DSP, LLC", and the presets of the
    matching product in Goodhertz's "PBPresets.json", default-looking names left out. Found
    on the first call for the type (its plug-in key) and kept for the process, empty lists
    included. Any thread but the audio thread; the index lock is held only to look up and to
    store, never while the disk is read, and never with another roll lock or the
    enumeration-cache lock. */
std::vector<ProprietaryPresetEntry> getProprietaryPresetEntries (const juce::PluginDescription& description);

/** The same list found now, in the given folders, without the cache. Any thread; no lock. */
std::vector<ProprietaryPresetEntry> findProprietaryPresetEntries (const juce::PluginDescription& description,
                                                                  const MakerPresetFolders& folders);

/** The folders the index looks in: shared "/usr/share", "/usr/local/share" and "/opt"; the
    user's "~/.local/share", "~/.config" and "~/Documents". Any thread. */
MakerPresetFolders makerPresetFolders();

/** Puts other folders in place of these, so tests never read the machine's presets. Call
    before the index is first used. */
void setMakerPresetFoldersForTesting (const MakerPresetFolders& folders);

/** The direct subfolders of root (links followed, hidden ones included) whose names match
    the product name by productNamesMatch; none when root is not a folder. Any thread. */
std::vector<juce::File> matchingProductDirectories (const juce::File& root, const juce::String& productName);

/** The presets of one product in a parsed "PBPresets.json": every preset of every section of
    the member named by the product code, numbered from 0 across the sections (skipped ones
    counted too); presets with a default-looking name or whose "values" is not an object are
    skipped. Missing members, and members of the wrong type, give nothing. Pure. */
std::vector<ProprietaryPresetEntry> goodhertzPresetEntries (const juce::var& document,
                                                            const juce::String& productCode,
                                                            const juce::File& file);
}
