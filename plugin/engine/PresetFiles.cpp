/*
 * Maps preset names to files in the presets folder beside the plug-in cache file. presetFileName
 * builds the on-disk name; presetSaveRefusal and presetFileIn both derive the file name from it.
 */
#include "engine/PresetFiles.h"
#include "core/UserFiles.h"

namespace tesk
{
juce::File presetFolder()
{
    return pluginCacheFile().getSiblingFile ("presets");
}

juce::String presetFileName (const juce::String& name)
{
    juce::String printable;
    printable.preallocateBytes (name.getNumBytesAsUTF8());

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // Drops C0 controls below 0x20, and DEL with the C1 controls (0x7f to 0x9f).
        if (c >= 0x20 && ! (c >= 0x7f && c < 0xa0))
            printable += c;
    }

    const auto legal = juce::File::createLegalFileName (printable).trim();
    // A name made only of dots, such as "..", would otherwise name the folder itself or its
    // parent.
    return legal.containsOnly (".") ? juce::String() : legal;
}

juce::String presetSaveRefusal (const juce::String& name, bool fileExists)
{
    const auto fileName = presetFileName (name);

    // The limit is 223 bytes, so a 214-byte file name plus the 10 bytes of ".teskchain" (224) is
    // refused.
    if ((int) (fileName + ".teskchain").getNumBytesAsUTF8() > maxPresetFileNameBytes)
        return "the name is too long for a file name";

    // For example, "keep " maps to "keep", so it is refused when keep.teskchain exists; "keep"
    // itself may overwrite its own file.
    if (fileExists && fileName != name)
        return "it would replace the preset \"" + fileName + "\" - choose another name";

    return {};
}

juce::File presetFileIn (const juce::File& folder, const juce::String& name)
{
    const auto fileName = presetFileName (name);

    if (fileName.isEmpty() || folder == juce::File())
        return {};

    // Joined by hand: the framework's child look-up reads a leading "~" as a home folder.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + fileName + ".teskchain");
    // The file is returned only when it sits directly in the folder; otherwise an empty File is
    // returned.
    return file.getParentDirectory() == folder ? file : juce::File();
}
}
