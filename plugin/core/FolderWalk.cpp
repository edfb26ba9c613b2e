#include "core/FolderWalk.h"
#include "core/Cancellation.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <strings.h>
#include <set>
#include <utility>
#include <vector>

namespace tesk
{
namespace
{
    using FolderIdentity = std::pair<dev_t, ino_t>;

    bool leadsToFolder (const std::string& path)
    {
        struct stat info;
        return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
    }

    class Walk
    {
    public:
        Walk (const FolderWalkVisitor& v, const FolderWalkStopTest& stopTest)
            : visit (v), shouldStop (stopTest) {}

        bool wasStopped() const noexcept   { return stopped; }

        void walkFolder (const std::string& folder)
        {
            if (! stopped)
                stopped = (shouldStop != nullptr && shouldStop (folder)) || cancellation.isCancelled();

            if (stopped)
                return;

            struct stat info;

            if (::stat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
                return;

            // The folders on the way down, by identity: a link leading back into one of them
            // would otherwise send the walk round for ever.
            const FolderIdentity identity { info.st_dev, info.st_ino };

            if (! foldersBeingWalked.insert (identity).second)
                return;

            std::vector<std::pair<std::string, unsigned char>> entries;

            if (auto* dir = ::opendir (folder.c_str()))
            {
                while (auto* entry = ::readdir (dir))
                {
                    const std::string name (entry->d_name);

                    if (name != "." && name != "..")
                        entries.emplace_back (name, entry->d_type);
                }

                ::closedir (dir);
            }

            for (const auto& [name, type] : entries)
            {
                const auto path = folder == "/" ? "/" + name : folder + "/" + name;

                if (! visit (path, name))
                    continue;

                if (type == DT_DIR || ((type == DT_LNK || type == DT_UNKNOWN) && leadsToFolder (path)))
                    walkFolder (path);
            }

            foldersBeingWalked.erase (identity);
        }

    private:
        const FolderWalkVisitor& visit;
        const FolderWalkStopTest& shouldStop;
        const Cancellation cancellation = Cancellation::forThisThread();
        std::set<FolderIdentity> foldersBeingWalked;
        bool stopped = false;
    };
}

bool walkFolderTree (const juce::File& folder, const FolderWalkVisitor& visit, const FolderWalkStopTest& shouldStop)
{
    Walk walk (visit, shouldStop);
    walk.walkFolder (folder.getFullPathName().toStdString());
    return ! walk.wasStopped();
}

bool nameHasExtension (const std::string& name, const char* extensionWithDot)
{
    const auto length = std::strlen (extensionWithDot);
    return name.size() > length
        && ::strncasecmp (name.c_str() + name.size() - length, extensionWithDot, length) == 0;
}

bool isRegularFilePath (const std::string& path)
{
    struct stat info;
    return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

bool pathExists (const std::string& path)
{
    struct stat info;
    return ::stat (path.c_str(), &info) == 0;
}
}
