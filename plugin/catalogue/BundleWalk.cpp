#include "catalogue/BundleWalk.h"
#include "core/FolderWalk.h"

namespace tesk::scan
{
juce::StringArray findBundlesInFolders (const juce::FileSearchPath& folders)
{
    juce::StringArray results;

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        walkFolderTree (folders[i], [&results] (const std::string& path, const std::string& name)
        {
            // A bundle is taken whole, never looked into.
            if (nameHasExtension (name, ".vst3") && pathExists (path))
            {
                results.add (juce::String::fromUTF8 (path.c_str(), (int) path.size()));
                return false;
            }

            return true;
        });
    }

    return results;
}
}
