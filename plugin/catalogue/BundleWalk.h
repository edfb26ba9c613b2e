#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace tesk::scan
{
/** Every VST3 bundle (a ".vst3" entry that exists) below the folders of the path, folder
    after folder, in directory order; bundles are not looked into. Symbolic links are
    followed; each real folder is walked and each bundle found once, by the first path that
    reaches it, and folders on a system's pseudo file system (/proc, /sys, /dev) are left out,
    with one log line naming them.
    Before each folder it lists, the walk asks the stop test and the calling thread's
    cancellation, and gives up (no value) when either says so: a walk of a slow network
    folder must not hold up a closing processor. A job thread or any other thread but the
    audio thread. */
std::optional<juce::StringArray> findBundlesInFolders (const juce::FileSearchPath& folders,
                                                       const std::function<bool()>& shouldStop = {});

/** Runs before the walk lists each folder, so a test can make folders slow to list. Set it
    before anything walks. */
void setFolderListingHookForTesting (std::function<void (const juce::String& folder)> hook);
}
