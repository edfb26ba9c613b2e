// Chain presets: one ".teskchain" file per preset in the "presets" folder.

#include "engine/TeskProcessor.h"
#include "core/UserFiles.h"

void TeskProcessor::refreshPresetNames()
{
    presetNames.clear();

    const auto folder = pluginCacheFile().getSiblingFile ("presets");

    for (auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.teskchain"))
        presetNames.add (file.getFileNameWithoutExtension());

    presetNames.sort (true);
    ++presetListVersion;
}
