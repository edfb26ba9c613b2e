/*
 * Makes a private folder for one connection's pipes and removes it, with its pipes, when done. The
 * first folder made in a process first sweeps the base folder: parseOwner reads a pid and start
 * time from each name, ownerHasGone compares them with the process running now, and
 * removePipeFolder unlinks only FIFOs named and owned as ours before trying to remove the folder.
 * baseFolder reads the environment on every call, so the sweep and each new folder look in the
 * same place only while it is unchanged.
 */
#include "catalogue/HelperPipeFolder.h"
#include "catalogue/LaunchedChild.h"
#include "core/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tesk::scan
{
namespace
{
    constexpr const char* folderPrefix = "tesk-pipes-";

    /** A folder this user can make folders in: set, absolute, a folder, writable and
        enterable; with mustBeOwn, also this user's own. */
    bool isUsableBase (const char* path, bool mustBeOwn)
    {
        // A relative or unset path is refused outright, before any stat.
        if (path == nullptr || path[0] != '/')
            return false;

        struct stat info {};
        return ::stat (path, &info) == 0 && S_ISDIR (info.st_mode)
            && (! mustBeOwn || info.st_uid == ::geteuid())
            && ::access (path, W_OK | X_OK) == 0;
    }

    /** A pipe the framework's pipe makes for a name of ours: "p<hex digits>_in" or "_out". */
    bool isPipeName (const char* name)
    {
        if (name[0] != 'p')
            return false;

        size_t digits = 0;

        // The cast keeps isxdigit defined for bytes above 127; for "p1a2b_in" four digits are
        // counted and rest is "_in".
        while (std::isxdigit ((unsigned char) name[1 + digits]))
            ++digits;

        const auto* rest = name + 1 + digits;
        return digits > 0 && (std::strcmp (rest, "_in") == 0 || std::strcmp (rest, "_out") == 0);
    }

    /** The process that made a pipe folder, from its name; false for a name not of ours. */
    bool parseOwner (const char* name, long& pid, long long& startTime)
    {
        if (std::strncmp (name, folderPrefix, std::strlen (folderPrefix)) != 0)
            return false;

        // Six characters plus the terminator; the %6 width keeps sscanf within the buffer.
        char random[8] = {};
        int used = 0;

        // %n is not counted in sscanf's result, so 3 means all three fields matched; for
        // "tesk-pipes-123-456-AbC123" pid is 123, startTime 456, and the byte after the used
        // characters must be the end, so nothing may trail.
        return std::sscanf (name + std::strlen (folderPrefix), "%ld-%lld-%6[A-Za-z0-9]%n", &pid, &startTime, random, &used) == 3
            && name[std::strlen (folderPrefix) + (size_t) used] == 0 && pid > 0 && std::strlen (random) == 6;
    }

    bool ownerHasGone (long pid, long long startTime)
    {
        // A different start time means the pid now belongs to another process, so the folder's
        // maker has gone.
        return ! isProcessRunning ((int) pid) || processStartTime ((int) pid) != startTime;
    }

    /** Removes our pipes inside the folder (the entry `name` of the open folder `base`), then
        the folder itself when nothing else is left in it. */
    bool removePipeFolder (int base, const char* name)
    {
        // O_NOFOLLOW keeps a symlink in the folder's place from leading the sweep elsewhere.
        const auto fd = ::openat (base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
            return false;

        if (auto* dir = ::fdopendir (fd))
        {
            while (auto* entry = ::readdir (dir))
            {
                struct stat info {};

                // Only FIFOs of our name pattern and our user go; anything else stays and makes
                // the final removal fail.
                if (isPipeName (entry->d_name)
                    && ::fstatat (fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISFIFO (info.st_mode) && info.st_uid == ::geteuid())
                    ::unlinkat (fd, entry->d_name, 0);
            }

            ::closedir (dir);
        }
        else
        {
            ::close (fd);
        }

        // AT_REMOVEDIR fails on a folder that is not empty, which is how a folder holding anything
        // else is left as it is.
        return ::unlinkat (base, name, AT_REMOVEDIR) == 0;
    }

    /** Where pipe folders are made now. */
    juce::File baseFolder()
    {
        // The runtime folder must be this user's own; TMPDIR need only be usable, since it may be
        // shared.
        if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"); isUsableBase (runtime, true))
            return juce::File (juce::String::fromUTF8 (runtime));

        if (const auto* temporary = std::getenv ("TMPDIR"); isUsableBase (temporary, false))
            return juce::File (juce::String::fromUTF8 (temporary));

        // The last choice is taken without any check; mkdtemp then reports when it fails.
        return juce::File ("/tmp");
    }

    /** Removes this user's pipe folders whose process has gone, and logs them. */
    void removeLeftoverPipeFolders()
    {
        const auto base = baseFolder().getFullPathName();
        // The open folder's descriptor lets every later lookup be made relative to it, with
        // fstatat and openat.
        const auto fd = ::open (base.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd < 0)
            return;

        auto* dir = ::fdopendir (fd);

        if (dir == nullptr)
        {
            ::close (fd);
            return;
        }

        juce::StringArray removed;

        while (auto* entry = ::readdir (dir))
        {
            long pid = 0;
            long long startTime = 0;
            struct stat info {};

            // Cheap name parsing comes first; the process check and the removal run only for
            // entries that are our folders.
            if (parseOwner (entry->d_name, pid, startTime)
                && ::fstatat (fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid()
                && ownerHasGone (pid, startTime)
                && removePipeFolder (fd, entry->d_name))
                removed.add (juce::String::fromUTF8 (entry->d_name));
        }

        ::closedir (dir);

        if (! removed.isEmpty())
            teskLog ("scan: removed " + juce::String (removed.size()) + " helper pipe folder(s) left in " + base
                     + " by a Tesk that ended without closing them: " + removed.joinIntoString (" | "));
    }

    void removeLeftoverPipeFoldersOnce()
    {
        static std::once_flag once;
        // call_once runs the sweep once per process even when connections are made on several
        // threads at once.
        std::call_once (once, [] { removeLeftoverPipeFolders(); });
    }
}

HelperPipeFolder::HelperPipeFolder()
{
    removeLeftoverPipeFoldersOnce();

    const auto base = baseFolder();
    const auto pid = (int) ::getpid();
    const auto pattern = base.getChildFile (folderPrefix + juce::String (pid) + "-"
                                                    + juce::String (processStartTime (pid)) + "-XXXXXX").getFullPathName();
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable copy of the pattern.
    juce::HeapBlock<char> path (pattern.getNumBytesAsUTF8() + 1);
    std::strcpy (path.getData(), pattern.toRawUTF8());

    // mkdtemp makes the folder with mode 0700, under a name nobody else holds.
    if (::mkdtemp (path.getData()) != nullptr)
        folder = juce::File (juce::String::fromUTF8 (path.getData()));
    else
        teskLog ("scan: FAILED to make a folder for a helper's pipes in " + base.getFullPathName()
                 + " - " + juce::String (std::strerror (errno)));
}

HelperPipeFolder::~HelperPipeFolder()
{
    if (! exists())
        return;

    const auto parent = folder.getParentDirectory().getFullPathName();

    // The parent is opened so removePipeFolder can work relative to it, the same way as the sweep.
    if (const auto base = ::open (parent.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); base >= 0)
    {
        removePipeFolder (base, folder.getFileName().toRawUTF8());
        ::close (base);
    }
}

juce::String HelperPipeFolder::pathFor (const juce::String& pipeName) const
{
    return folder.getChildFile (pipeName).getFullPathName();
}
}
