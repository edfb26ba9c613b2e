#include "catalogue/BundleWalk.h"
#include "core/Cancellation.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <utility>

namespace tesk::scan
{
namespace
{
    using FolderIdentity = std::pair<dev_t, ino_t>;

    std::function<void (const juce::String&)>& folderListingHook()
    {
        static std::function<void (const juce::String&)> hook;
        return hook;
    }

    class Walk
    {
    public:
        Walk (juce::StringArray& resultsToFill, const std::function<bool()>& stopTest)
            : results (resultsToFill), shouldStop (stopTest) {}

        bool wasStopped() const noexcept   { return stopped; }

        void walkFolder (const std::string& folder)
        {
            if (! stopped)
                stopped = (shouldStop != nullptr && shouldStop()) || cancellation.isCancelled();

            if (stopped)
                return;

            if (auto& hook = folderListingHook())
                hook (juce::String::fromUTF8 (folder.c_str(), (int) folder.size()));

            struct stat info;

            if (::stat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
                return;

            // The folders on the way down, by identity: a link leading back into one of them
            // would otherwise send the walk round for ever.
            const FolderIdentity identity { info.st_dev, info.st_ino };

            if (! foldersBeingWalked.insert (identity).second)
                return;

            if (auto* dir = ::opendir (folder.c_str()))
            {
                std::vector<std::pair<std::string, unsigned char>> entries;

                while (auto* entry = ::readdir (dir))
                {
                    const std::string name (entry->d_name);

                    if (name == "." || name == "..")
                        continue;

                    entries.emplace_back (name, entry->d_type);
                }

                ::closedir (dir);

                for (const auto& [name, type] : entries)
                    visit (folder, name, type);
            }

            foldersBeingWalked.erase (identity);
        }

    private:
        void visit (const std::string& folder, const std::string& name, unsigned char type)
        {
            const auto path = folder == "/" ? "/" + name : folder + "/" + name;

            if (hasBundleExtension (name))
            {
                struct stat info;

                if (::stat (path.c_str(), &info) == 0)
                {
                    results.add (juce::String::fromUTF8 (path.c_str(), (int) path.size()));
                    return;
                }
            }

            if (type == DT_DIR || ((type == DT_LNK || type == DT_UNKNOWN) && leadsToFolder (path)))
                walkFolder (path);
        }

        static bool hasBundleExtension (const std::string& name)
        {
            return name.size() > 5
                && juce::String (name.c_str() + name.size() - 5).equalsIgnoreCase (".vst3");
        }

        static bool leadsToFolder (const std::string& path)
        {
            struct stat info;
            return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
        }

        juce::StringArray& results;
        const std::function<bool()>& shouldStop;
        const tesk::Cancellation cancellation = tesk::Cancellation::forThisThread();
        std::set<FolderIdentity> foldersBeingWalked;
        bool stopped = false;
    };
}

std::optional<juce::StringArray> findBundlesInFolders (const juce::FileSearchPath& folders,
                                                       const std::function<bool()>& shouldStop)
{
    juce::StringArray results;

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        Walk walk (results, shouldStop);
        walk.walkFolder (folders[i].getFullPathName().toStdString());

        if (walk.wasStopped())
            return std::nullopt;
    }

    return results;
}

void setFolderListingHookForTesting (std::function<void (const juce::String& folder)> hook)
{
    folderListingHook() = std::move (hook);
}
}
