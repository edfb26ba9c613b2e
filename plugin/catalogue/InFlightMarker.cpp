#include "catalogue/InFlightMarker.h"
#include "core/UserFiles.h"

#include <cerrno>
#include <cstdio>
#include <optional>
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

    // Instances starting together may find the same marker: the one whose rename succeeds
    // owns it, so one death is counted once. Empty when another instance took it first.
    std::optional<juce::String> takeMarker (const juce::File& marker)
    {
        const auto claimed = marker.getSiblingFile (marker.getFileName() + ".taken-" + juce::String ((int) ::getpid()));

        if (::rename (marker.getFullPathName().toRawUTF8(), claimed.getFullPathName().toRawUTF8()) != 0)
            return std::nullopt;

        auto path = claimed.loadFileAsString().trim();
        claimed.deleteFile();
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
        if (const auto path = takeMarker (legacyMarkerFile()))
            paths.add (*path);

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, markerPrefix + "*.txt",
                                                            juce::File::findFiles))
    {
        const auto marker = entry.getFile();
        const auto pid = markerProcessId (marker.getFileName());

        if (pid > 0 && ! isRunningElsewhere (pid))
            if (const auto path = takeMarker (marker))
                paths.add (*path);
    }

    return paths;
}
}
