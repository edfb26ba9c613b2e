#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** Every VST3 bundle (a ".vst3" entry that exists) below the folders of the path, folder
    after folder, in directory order; bundles are not looked into. Symbolic links are
    followed, except back into a folder the walk is already inside, so a link loop ends.
    Pool thread or any other thread but the audio thread. */
juce::StringArray findBundlesInFolders (const juce::FileSearchPath& folders);
}
