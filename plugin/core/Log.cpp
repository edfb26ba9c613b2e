#include "core/Log.h"
#include "core/UserFiles.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <functional>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

juce::File teskLogFile()
{
    auto configured = juce::SystemStats::getEnvironmentVariable ("TESK_LOG_FILE", {}).trim();

    if (configured.isNotEmpty() && juce::File::isAbsolutePath (configured))
        return juce::File (configured);

    return tesk::userFolder().getChildFile ("logs").getChildFile ("tesk.log");
}

namespace
{
    // Every line feed as CR LF; a CR LF already there stays one.
    juce::String withCrLf (const juce::String& text)
    {
        return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    }

    bool writeFully (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto written = ::write (fd, data, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            data += written;
            size -= (size_t) written;
        }

        return true;
    }
}

namespace tesk
{
juce::String logDash()
{
    return juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
}

bool appendToLogFile (const juce::File& file, const juce::String& text, juce::int64 rotateAtBytes)
{
    const auto path = file.getFullPathName();
    const auto utf8 = withCrLf (text);
    const auto* bytes = utf8.toRawUTF8();
    const auto size = utf8.getNumBytesAsUTF8();

    // Non-blocking, so a FIFO nobody reads fails at once instead of holding every writer.
    const auto openForAppending = [&path]
    {
        return ::open (path.toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    };

    auto fd = openForAppending();

    if (fd < 0)
        return false;

    struct stat info {};

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size > 0
        && (juce::int64) info.st_size + (juce::int64) size > rotateAtBytes)
    {
        ::close (fd);

        const auto previous = file.getSiblingFile (file.getFileName() + ".1");
        ::rename (path.toRawUTF8(), previous.getFullPathName().toRawUTF8());

        if ((fd = openForAppending()) < 0)
            return false;
    }

    // Written, then closed: a full disk or a failing device shows in either.
    const auto written = writeFully (fd, bytes, size);
    return ::close (fd) == 0 && written;
}

juce::String formatLogLine (juce::Time time, bool onMessageThread, const juce::String& text)
{
    return time.formatted ("%H:%M:%S") + "."
         + juce::String (time.getMilliseconds()).paddedLeft ('0', 3)
         + " [" + (onMessageThread ? "msg " : "work") + "] " + text;
}

juce::File fallbackLogFile()
{
    // The temporary folder is shared by every user: keep the fallback log in a folder only
    // this user can enter, and refuse a folder someone else made for us.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tesk-" + juce::String ((int) ::getuid()));
    const auto path = folder.getFullPathName().toRawUTF8();

    ::mkdir (path, 0700);

    struct stat info {};
    if (::lstat (path, &info) != 0 || ! S_ISDIR (info.st_mode)
        || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {};

    return folder.getChildFile ("tesk-fallback.log");
}

bool isLogWritable (const juce::File& logFile)
{
    if (logFile.exists())
        return ! logFile.isDirectory() && ::access (logFile.getFullPathName().toRawUTF8(), W_OK) == 0;

    // The file would be created: the first folder on its way that exists decides.
    for (auto folder = logFile.getParentDirectory();; folder = folder.getParentDirectory())
    {
        if (folder.exists())
            return folder.isDirectory() && ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;

        if (folder == folder.getParentDirectory())
            return false;
    }
}
}

namespace
{
    /** Writes one line, made for the file it goes to: the log file, or the fallback when the
        log file does not take it. */
    void writeLogLine (const std::function<juce::String (const juce::File&)>& textFor)
    {
        static const bool enabled = juce::SystemStats::getEnvironmentVariable ("TESK_LOG", "1").trim() != "0";

        if (! enabled)
            return;

        static juce::CriticalSection logLock;
        const juce::ScopedLock sl (logLock);

        const auto now = juce::Time (juce::Time::currentTimeMillis());
        const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        const auto lineFor = [&] (const juce::File& file)
        {
            return tesk::formatLogLine (now, onMessageThread, textFor (file)) + "\n";
        };

        // The file only: the framework's debug output is standard error, which is the terminal of
        // whoever started the standalone (and a host's own output).
        auto file = teskLogFile();
        file.getParentDirectory().createDirectory();

        if (! tesk::appendToLogFile (file, lineFor (file), tesk::logRotationBytes))
        {
            auto fallback = tesk::fallbackLogFile();

            if (fallback != juce::File())
                tesk::appendToLogFile (fallback, lineFor (fallback), tesk::logRotationBytes);
        }
    }
}

void teskLog (const juce::String& text)
{
    writeLogLine ([&text] (const juce::File&) { return text; });
}

void teskLogNamingItsFile (const juce::String& textBeforeName)
{
    writeLogLine ([&textBeforeName] (const juce::File& file) { return textBeforeName + file.getFullPathName(); });
}
