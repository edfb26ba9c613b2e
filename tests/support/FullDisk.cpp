/*
 * The constructor mounts a tmpfs over the folder when it may; fill() then fills that file system,
 * or without the mount lowers this process's file size limit; the destructor undoes whichever took
 * effect.
 */
#include "support/FullDisk.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tesk::test
{
FullDisk::FullDisk (const juce::File& f) : folder (f)
{
    folder.createDirectory();
    // Fails without the right to mount; mounted then stays false and fill() falls back to the file
    // size limit.
    mounted = ::mount ("tesk-full-disk", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "size=8m,mode=0700") == 0;
}

FullDisk::~FullDisk()
{
    if (limited)
    {
        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
        std::signal (SIGXFSZ, previousHandler);
    }

    if (mounted)
        ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
}

void FullDisk::fill()
{
    if (mounted)
    {
        // Until the file system refuses even a single byte more.
        const auto filler = folder.getChildFile (".filler");
        const auto fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char block[4096] = {};

        // Each size is written until a write comes back short, then halved; going from 4096 down
        // to 1 byte leaves less than one byte free.
        for (auto size = sizeof (block); size > 0; size /= 2)
            while (::write (fd, block, size) == (ssize_t) size) {}

        ::close (fd);
        return;
    }

    // Writing past the limit would otherwise end the process.
    previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    ::getrlimit (RLIMIT_FSIZE, &previousLimit);
    struct rlimit limit = previousLimit;
    // Only the soft limit changes and the hard one is kept, so the destructor may raise it back.
    limit.rlim_cur = (rlim_t) limitBytes;
    limited = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
}

juce::String FullDisk::kind() const
{
    return mounted ? "a full file system" : "a file size limit";
}
}
