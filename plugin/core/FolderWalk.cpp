/*
 * Walks folder trees depth first, following links but listing each real folder once, and leaves
 * out folders on the kernel's pseudo file systems. One Walk carries state across all the given
 * folders: the device and inode of every folder already listed, a per-device cache of the pseudo
 * test, and the devtmpfs devices, which are read from the mount table at most once. Once the stop
 * test or the thread's cancellation says so, the walk gives up for good and its result reports it
 * incomplete, along with the folders it left out.
 */
#include "core/FolderWalk.h"
#include "core/Cancellation.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tesk
{
namespace
{
    using FolderIdentity = std::pair<dev_t, ino_t>;

    // stat follows links, so a link to a folder counts, and a broken link or a missing path gives
    // false.
    bool leadsToFolder (const std::string& path)
    {
        struct stat info;
        return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
    }

    /** The kernel's own file systems: their trees describe the running system (and /proc's
        never end), not anybody's files. */
    bool isPseudoFileSystemType (unsigned long type)
    {
        switch (type)
        {
            case PROC_SUPER_MAGIC:      case SYSFS_MAGIC:           case DEVPTS_SUPER_MAGIC:
            case CGROUP_SUPER_MAGIC:    case CGROUP2_SUPER_MAGIC:   case DEBUGFS_MAGIC:
            case TRACEFS_MAGIC:         case SECURITYFS_MAGIC:      case BPF_FS_MAGIC:
            case PSTOREFS_MAGIC:        case EFIVARFS_MAGIC:        case BINFMTFS_MAGIC:
            case SELINUX_MAGIC:         case SMACK_MAGIC:           case NSFS_MAGIC:
            case 0x62656570: /* configfs */
            case 0x65735543: /* fusectl */
            case 0x19800202: /* mqueue */
                return true;

            default:
                return false;
        }
    }

    /** The devices of the devtmpfs mounts (/dev): their type number is tmpfs's, so only the
        mount table tells them apart. */
    std::vector<dev_t> devtmpfsDevices()
    {
        std::vector<dev_t> devices;

        // "e" opens the table close-on-exec; when the table cannot be read, no device counts as
        // devtmpfs.
        if (auto* table = std::fopen ("/proc/self/mountinfo", "re"))
        {
            char line[4096];

            while (std::fgets (line, sizeof (line), table) != nullptr)
            {
                unsigned int major = 0, minor = 0;
                // In mountinfo the file system type comes right after " - ", and the device is the
                // third field as major:minor, which sscanf reads after skipping two fields.
                const auto* separator = std::strstr (line, " - ");

                if (separator != nullptr && std::strncmp (separator + 3, "devtmpfs ", 9) == 0
                    && std::sscanf (line, "%*s %*s %u:%u", &major, &minor) == 2)
                    devices.push_back (makedev (major, minor));
            }

            std::fclose (table);
        }

        return devices;
    }

    class Walk
    {
    public:
        Walk (const FolderWalkVisitor& v, const FolderWalkStopTest& stopTest)
            : visit (v), shouldStop (stopTest) {}

        FolderWalkResult result;

        void walkFolder (const std::string& folder, dev_t parentDevice, bool isTop)
        {
            // Once the walk has given up, every later call returns at once, including the calls
            // for the remaining top folders.
            if (! result.completed)
                return;

            if ((shouldStop != nullptr && shouldStop (folder)) || cancellation.isCancelled())
            {
                result.completed = false;
                return;
            }

            struct stat info;

            // A path that is gone, cannot be read or is not a folder is passed over without
            // marking the walk incomplete.
            if (::stat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
                return;

            // Each real folder once, whatever path led there: a link back up ends, and folders
            // linked to each other level after level cost their number, not their paths'.
            if (! walked.insert ({ info.st_dev, info.st_ino }).second)
                return;

            // The test runs only for top folders and where the device changes from the parent's,
            // that is, at a mount point; below that point the parent's answer holds.
            if ((isTop || info.st_dev != parentDevice) && isOnPseudoFileSystem (folder, info.st_dev))
            {
                result.leftOut.push_back (folder);
                return;
            }

            // Entries are gathered and the folder closed before recursing, so only one folder
            // handle is open at a time however deep the tree goes.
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
                // This avoids a double slash: "/" and "usr" give "/usr", while "/opt" and "lib"
                // give "/opt/lib".
                const auto path = folder == "/" ? "/" + name : folder + "/" + name;

                // The visitor sees every entry, files included; returning false keeps a folder
                // from being entered.
                if (! visit (path, name))
                    continue;

                // d_type is taken as given for plain folders; links, and file systems that report
                // no type, cost a stat to learn whether a folder lies behind them.
                if (type == DT_DIR || ((type == DT_LNK || type == DT_UNKNOWN) && leadsToFolder (path)))
                    walkFolder (path, info.st_dev, false);
            }
        }

    private:
        // The answer is cached per device, so statfs runs once for each device the walk meets.
        bool isOnPseudoFileSystem (const std::string& folder, dev_t device)
        {
            if (const auto known = pseudoByDevice.find (device); known != pseudoByDevice.end())
                return known->second;

            bool pseudo = false;
            struct statfs fileSystem;

            // When statfs fails the device is taken as not pseudo, and that answer is cached as
            // well.
            if (::statfs (folder.c_str(), &fileSystem) == 0)
            {
                pseudo = isPseudoFileSystemType ((unsigned long) fileSystem.f_type);

                // tmpfs and devtmpfs share a type number, so only a tmpfs answer sends the walk to
                // the mount table.
                if (! pseudo && (unsigned long) fileSystem.f_type == TMPFS_MAGIC)
                {
                    if (! devtmpfs.has_value())
                        devtmpfs = devtmpfsDevices();

                    pseudo = std::find (devtmpfs->begin(), devtmpfs->end(), device) != devtmpfs->end();
                }
            }

            pseudoByDevice[device] = pseudo;
            return pseudo;
        }

        const FolderWalkVisitor& visit;
        const FolderWalkStopTest& shouldStop;
        // Taken when the Walk is built, so the walk answers to the cancellation of the thread that
        // called walkFolderTrees.
        const Cancellation cancellation = Cancellation::forThisThread();
        std::set<FolderIdentity> walked;
        std::map<dev_t, bool> pseudoByDevice;
        std::optional<std::vector<dev_t>> devtmpfs;
    };
}

FolderWalkResult walkFolderTrees (const juce::Array<juce::File>& folders, const FolderWalkVisitor& visit,
                                  const FolderWalkStopTest& shouldStop)
{
    // Every top folder shares one Walk, so a tree reached from two top folders is listed once,
    // under the first.
    Walk walk (visit, shouldStop);

    for (auto& folder : folders)
        walk.walkFolder (folder.getFullPathName().toStdString(), 0, true);

    return walk.result;
}

bool walkFolderTree (const juce::File& folder, const FolderWalkVisitor& visit, const FolderWalkStopTest& shouldStop)
{
    // The left-out folders are dropped here; only whether the walk finished is returned.
    return walkFolderTrees ({ folder }, visit, shouldStop).completed;
}

bool nameHasExtension (const std::string& name, const char* extensionWithDot)
{
    const auto length = std::strlen (extensionWithDot);
    // The name must be longer than the extension: ".vst3" alone does not count, while "a.vst3" and
    // "A.VST3" do.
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
    // stat follows links, so a broken link reads as not existing, and so does a path that stat is
    // refused for.
    return ::stat (path.c_str(), &info) == 0;
}
}
