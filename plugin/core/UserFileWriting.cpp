#include "core/UserFileWriting.h"
#include "core/Log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tesk
{
namespace
{
    juce::String systemError (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** An open file descriptor, closed once (a second close could hit a descriptor another
        thread has opened since). */
    class Descriptor
    {
    public:
        explicit Descriptor (int f) noexcept : fd (f) {}
        ~Descriptor()                               { if (fd >= 0) ::close (fd); }

        int get() const noexcept                    { return fd; }

        /** Closes now; returns the error, 0 when it closed cleanly. */
        int close() noexcept
        {
            const auto result = ::close (std::exchange (fd, -1));
            return result == 0 ? 0 : errno;
        }

    private:
        int fd;
        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };

    /** Hidden, beside the target, and named for this process and call, so that two processes
        or threads writing the same file never share one, and nothing that lists the folder
        (the presets, the caches of other products) mistakes it for one of its own. */
    juce::File temporaryFileFor (const juce::File& file)
    {
        static std::atomic<juce::uint32> counter { 0 };
        return file.getSiblingFile ("." + file.getFileName() + ".tmp-" + juce::String ((int) ::getpid())
                                    + "-" + juce::String (++counter));
    }

    /** Every byte, or the error that stopped it (a short write is retried, so its cause shows). */
    int writeAll (int fd, const char* data, size_t numBytes) noexcept
    {
        while (numBytes > 0)
        {
            const auto written = ::write (fd, data, numBytes);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return errno;
            }

            data += written;
            numBytes -= (size_t) written;
        }

        return 0;
    }

    /** What failed, and why; empty when the file was replaced. */
    juce::String replaceThroughTemporary (const juce::File& file, const juce::File& temporary,
                                          const void* data, size_t numBytes)
    {
        const auto temporaryPath = temporary.getFullPathName();
        const auto create = [&] { return ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); };
        auto created = create();

        // The name is unique among the living writers: one already there was left by a process
        // that had the same id and died while writing.
        if (created < 0 && errno == EEXIST && ::unlink (temporaryPath.toRawUTF8()) == 0)
            created = create();

        Descriptor fd (created);

        if (fd.get() < 0)
            return "creating a temporary file failed: " + systemError (errno);

        const auto fail = [&] (const juce::String& step, int error)
        {
            fd.close();
            ::unlink (temporaryPath.toRawUTF8());
            return step + " failed: " + systemError (error);
        };

        if (const auto error = writeAll (fd.get(), static_cast<const char*> (data), numBytes); error != 0)
            return fail ("writing", error);

        if (::fsync (fd.get()) != 0)
            return fail ("flushing to disk", errno);

        if (const auto error = fd.close(); error != 0)
        {
            ::unlink (temporaryPath.toRawUTF8());
            return "closing failed: " + systemError (error);
        }

        if (::rename (temporaryPath.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        {
            const auto error = errno;
            ::unlink (temporaryPath.toRawUTF8());
            return "renaming it over the old one failed: " + systemError (error);
        }

        // The new name is in place; a folder that cannot be flushed (some file systems refuse)
        // only leaves the rename to the system's own time.
        if (Descriptor folder (::open (file.getParentDirectory().getFullPathName().toRawUTF8(),
                                       O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            folder.get() >= 0)
            ::fsync (folder.get());

        return {};
    }
}

bool replaceUserFile (const juce::File& file, const void* data, size_t numBytes, const juce::String& logPrefix)
{
    const auto hadOne = file.exists();
    auto failure = replaceThroughTemporary (file, temporaryFileFor (file), data, numBytes);

    if (failure.isEmpty())
        return true;

    teskLog (logPrefix + file.getFullPathName() + " - " + failure
             + (hadOne ? "; the old file is kept" : "; nothing was written"));
    return false;
}

bool replaceUserFileWithText (const juce::File& file, const juce::String& text, const char* lineEnding,
                              const juce::String& logPrefix)
{
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, lineEnding);
    return replaceUserFile (file, bytes.getData(), bytes.getDataSize(), logPrefix);
}
}
