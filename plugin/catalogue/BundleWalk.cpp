#include "catalogue/BundleWalk.h"
#include "core/FolderWalk.h"

namespace tesk::scan
{
namespace
{
    std::function<void (const juce::String&)>& folderListingHook()
    {
        static std::function<void (const juce::String&)> hook;
        return hook;
    }
}

std::optional<juce::StringArray> findBundlesInFolders (const juce::FileSearchPath& folders,
                                                       const std::function<bool()>& shouldStop)
{
    juce::StringArray results;

    const auto stopBeforeListing = [&shouldStop] (const std::string& folder)
    {
        if (auto& hook = folderListingHook())
            hook (juce::String::fromUTF8 (folder.c_str(), (int) folder.size()));

        return shouldStop != nullptr && shouldStop();
    };

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        const auto completed = walkFolderTree (folders[i], [&results] (const std::string& path, const std::string& name)
        {
            // A bundle is taken whole, never looked into.
            if (nameHasExtension (name, ".vst3") && pathExists (path))
            {
                results.add (juce::String::fromUTF8 (path.c_str(), (int) path.size()));
                return false;
            }

            return true;
        }, stopBeforeListing);

        if (! completed)
            return std::nullopt;
    }

    return results;
}

void setFolderListingHookForTesting (std::function<void (const juce::String& folder)> hook)
{
    folderListingHook() = std::move (hook);
}
}
