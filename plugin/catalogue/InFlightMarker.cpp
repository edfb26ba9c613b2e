#include "catalogue/InFlightMarker.h"
#include "engine/UserFiles.h"

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace tesk::scan
{
namespace
{
    const juce::String markerPrefix = "scan-inflight-";

    juce::File legacyMarkerFile()
    {
        return pluginCacheFile().getSiblingFile ("scan-inflight.txt");
    }

    bool isRunningElsewhere (int pid)
    {
        // A marker carrying our own id is a dead process's whose id we were given: this process
        // reads the markers before it writes its first one.
        if (pid <= 0 || pid == (int) ::getpid())
            return false;

        return ::kill ((pid_t) pid, 0) == 0 || errno == EPERM;
    }

    juce::String takeMarker (const juce::File& marker)
    {
        auto path = marker.loadFileAsString().trim();
        marker.deleteFile();
        return path;
    }
}

juce::File inFlightMarkerFile()
{
    return pluginCacheFile().getSiblingFile (markerPrefix + juce::String ((int) ::getpid()) + ".txt");
}

void writeInFlightMarker (const juce::String& bundlePath)
{
    const auto marker = inFlightMarkerFile();
    marker.getParentDirectory().createDirectory();
    marker.replaceWithText (bundlePath, false, false, nullptr);
}

void removeInFlightMarker()
{
    inFlightMarkerFile().deleteFile();
}

int markerProcessId (const juce::String& fileName)
{
    if (! fileName.startsWith (markerPrefix) || ! fileName.endsWith (".txt"))
        return -1;

    const auto digits = fileName.substring (markerPrefix.length(), fileName.length() - 4);

    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        return -1;

    return digits.getIntValue();
}

juce::StringArray takeLeftoverInFlightMarkers()
{
    juce::StringArray paths;
    const auto folder = pluginCacheFile().getParentDirectory();

    if (legacyMarkerFile().existsAsFile())
        paths.add (takeMarker (legacyMarkerFile()));

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, markerPrefix + "*.txt",
                                                            juce::File::findFiles))
    {
        const auto marker = entry.getFile();
        const auto pid = markerProcessId (marker.getFileName());

        if (pid > 0 && ! isRunningElsewhere (pid))
            paths.add (takeMarker (marker));
    }

    return paths;
}
}
