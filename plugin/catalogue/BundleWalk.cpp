/*
 * Walks the search path's folders for ".vst3" entries, taking each one as a bundle without going
 * inside it. Only the first path to each device-and-inode pair is kept. Before each listing, a
 * callback runs the testing hook and then the stop test. A walk that does not complete gives no
 * value, and the folders it left out are logged together.
 */
#include "catalogue/BundleWalk.h"
#include "core/FolderWalk.h"
#include "core/Log.h"

#include <sys/stat.h>

#include <set>

namespace tesk::scan
{
namespace
{
    std::function<void (const juce::String&)>& folderListingHook()
    {
        static std::function<void (const juce::String&)> hook;
        return hook;
    }

    juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.c_str(), (int) text.size());
    }
}

std::optional<juce::StringArray> findBundlesInFolders (const juce::FileSearchPath& folders,
                                                       const std::function<bool()>& shouldStop)
{
    juce::StringArray results;
    std::set<std::pair<dev_t, ino_t>> bundlesFound;

    const auto stopBeforeListing = [&shouldStop] (const std::string& folder)
    {
        if (auto& hook = folderListingHook())
            hook (fromUtf8 (folder));

        return shouldStop != nullptr && shouldStop();
    };

    juce::Array<juce::File> roots;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        roots.add (folders[i]);

    const auto walk = walkFolderTrees (roots, [&] (const std::string& path, const std::string& name)
    {
        // A bundle is taken whole, never looked into; one reached by a second path is the same
        // bundle, found already.
        if (! nameHasExtension (name, ".vst3"))
            return true;

        struct stat info;

        // Identity is the device and inode, so a link to a bundle found already adds nothing; an
        // entry that stat cannot read is skipped.
        if (::stat (path.c_str(), &info) == 0 && bundlesFound.insert ({ info.st_dev, info.st_ino }).second)
            results.add (fromUtf8 (path));

        return false;
    }, stopBeforeListing);

    if (! walk.leftOut.empty())
    {
        juce::StringArray names;

        for (auto& folder : walk.leftOut)
            names.add (fromUtf8 (folder));

        teskLog ("scan: not walked, on a system file system (proc, sysfs and the like): " + names.joinIntoString (" | "));
    }

    // An interrupted walk drops its partial results rather than return a list that looks complete.
    if (! walk.completed)
        return std::nullopt;

    return results;
}

void setFolderListingHookForTesting (std::function<void (const juce::String& folder)> hook)
{
    folderListingHook() = std::move (hook);
}
}
