/*
 * Records in a file named with this process's id which bundle is being opened in-process, and at
 * start-up collects the bundle paths from markers whose processes are gone. A marker is claimed by
 * renaming it to a name that carries our id; only the process whose rename succeeds reads it, then
 * deletes it or sets aside a folder found there. The parsing of contents and names is kept in pure
 * functions, markerContent and markerProcessId.
 */
#include "catalogue/InFlightMarker.h"
#include "core/Log.h"
#include "core/UserFileReading.h"
#include "core/UserFiles.h"
#include "core/UserFileWriting.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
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

        // Signal 0 only checks the process; EPERM means it exists but belongs to another user, so
        // it still counts as running.
        return ::kill ((pid_t) pid, 0) == 0 || errno == EPERM;
    }

    bool isPresent (const juce::File& file)
    {
        struct stat info {};
        // lstat, so a symlink in the marker's place counts as present without being followed.
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
    }

    // A claimed marker goes once read; a folder in its place is only moved aside, since
    // whatever it holds is not ours to delete.
    void discard (const juce::File& claimed)
    {
        struct stat info {};
        const auto path = claimed.getFullPathName();

        if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode))
            tesk::setAsideDamagedFile (claimed);
        else
            ::unlink (path.toRawUTF8());
    }

    // Instances starting together may find the same marker: the one whose rename succeeds
    // owns it, so one death is counted once. Empty when another instance took it first.
    std::optional<juce::String> takeMarker (const juce::File& marker)
    {
        // Process 456 claims "scan-inflight-123.txt" as "scan-inflight-123.txt.taken-456", so
        // claims by different processes never collide.
        const auto claimed = marker.getSiblingFile (marker.getFileName() + ".taken-" + juce::String ((int) ::getpid()));

        if (::rename (marker.getFullPathName().toRawUTF8(), claimed.getFullPathName().toRawUTF8()) != 0)
            return std::nullopt;

        const auto bytes = tesk::readRegularFile (claimed, maxMarkerFileBytes);
        const auto content = bytes.ok() ? markerContent (bytes.data.getData(), bytes.data.getSize())
                                        : MarkerContent { {}, tesk::describe (bytes.reason, maxMarkerFileBytes) };
        discard (claimed);

        if (content.problem.isNotEmpty())
        {
            teskLog ("scan: unreadable in-flight marker " + marker.getFullPathName() + " (it " + content.problem
                     + ") - no strike counted");
            // An empty text, not nullopt: the marker was ours and is counted as taken, just with
            // no path to charge.
            return juce::String();
        }

        return content.path;
    }
}

MarkerContent markerContent (const void* data, size_t size)
{
    const auto lines = tesk::splitTextLines (data, size);

    // Any undecodable line rejects the whole marker rather than trusting part of it.
    if (lines.damagedLines > 0)
        return { {}, "is not text" };

    if (lines.lines.size() > 1)
        return { {}, "holds more than one line" };

    const auto path = lines.lines.isEmpty() ? juce::String() : lines.lines[0].trim();

    // The byte length is checked after trimming, matching maxMarkerFileBytes' allowance for
    // blanks.
    if (path.getNumBytesAsUTF8() > (size_t) PATH_MAX)
        return { {}, "is longer than a path can be" };

    return { path, {} };
}

juce::File inFlightMarkerFile()
{
    return pluginCacheFile().getSiblingFile (markerPrefix + juce::String ((int) ::getpid()) + ".txt");
}

void writeInFlightMarker (const juce::String& bundlePath)
{
    const auto marker = inFlightMarkerFile();
    marker.getParentDirectory().createDirectory();
    tesk::replaceUserFileWithText (marker, bundlePath, nullptr, "scan: FAILED to write ");
}

void removeInFlightMarker()
{
    inFlightMarkerFile().deleteFile();
}

int markerProcessId (const juce::String& fileName)
{
    if (! fileName.startsWith (markerPrefix) || ! fileName.endsWith (".txt"))
        return -1;

    // The digits lie between the prefix and the four characters of ".txt":
    // "scan-inflight-4321.txt" gives "4321".
    const auto digits = fileName.substring (markerPrefix.length(), fileName.length() - 4);

    // At most nine digits, so the value always fits in an int.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        return -1;

    return digits.getIntValue();
}

juce::StringArray takeLeftoverInFlightMarkers()
{
    juce::StringArray paths;
    const auto folder = pluginCacheFile().getParentDirectory();

    // The legacy marker carries no process id, so it is taken whenever it is present.
    if (isPresent (legacyMarkerFile()))
        if (const auto path = takeMarker (legacyMarkerFile()))
            paths.add (*path);

    // Folders that match the name are listed too, so one in a marker's place is claimed and set
    // aside by discard.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, markerPrefix + "*.txt",
                                                            juce::File::findFilesAndDirectories))
    {
        const auto marker = entry.getFile();
        const auto pid = markerProcessId (marker.getFileName());

        // pid > 0 skips names that are not markers (-1) and a zero id.
        if (pid > 0 && ! isRunningElsewhere (pid))
            if (const auto path = takeMarker (marker))
                paths.add (*path);
    }

    return paths;
}
}
