#include "core/Log.h"
#include "core/UserFiles.h"

#include <juce_events/juce_events.h>

#include <sys/stat.h>
#include <unistd.h>

juce::File teskLogFile()
{
    auto configured = juce::SystemStats::getEnvironmentVariable ("TESK_LOG_FILE", {}).trim();

    if (configured.isNotEmpty() && juce::File::isAbsolutePath (configured))
        return juce::File (configured);

    return tesk::userFolder().getChildFile ("logs").getChildFile ("tesk.log");
}

namespace tesk
{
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

void teskLog (const juce::String& text)
{
    static const bool enabled = juce::SystemStats::getEnvironmentVariable ("TESK_LOG", "1").trim() != "0";

    if (! enabled)
        return;

    static juce::CriticalSection logLock;
    const juce::ScopedLock sl (logLock);

    const auto line = tesk::formatLogLine (juce::Time (juce::Time::currentTimeMillis()),
                                           juce::MessageManager::existsAndIsCurrentThread(),
                                           text) + "\n";

    juce::Logger::outputDebugString ("[Tesk] " + line.trimEnd());

    auto file = teskLogFile();
    file.getParentDirectory().createDirectory();

    if (! file.appendText (line, false, false, "\r\n"))
    {
        auto fallback = tesk::fallbackLogFile();

        if (fallback != juce::File())
            fallback.appendText (line, false, false, "\r\n");
    }
}
