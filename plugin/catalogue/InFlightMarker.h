#pragma once

#include <juce_core/juce_core.h>

#include <climits>

namespace tesk::scan
{
/** This process's in-flight marker, "scan-inflight-<pid>.txt" beside the other record files.
    Each process keeps its own, so one instance starting up never mistakes another live
    instance's opening for a death. */
juce::File inFlightMarkerFile();

/** Writes the bundle path (no line break) to this process's marker before an in-process
    opening. Message thread. */
void writeInFlightMarker (const juce::String& bundlePath);

/** Deletes this process's marker after the opening returned. Message thread. */
void removeInFlightMarker();

/** The trimmed bundle paths of the markers left by processes that are no longer running
    (empty texts included), deleting those markers; markers of live processes are left
    alone. A marker from before markers carried a process id counts as left over. Of
    several processes looking at once, only one takes each marker. A marker that holds
    anything but one path line (see markerContent), or is no regular file, is logged as
    unreadable and gives an empty text. Any thread, no lock needed: what keeps processes (or
    threads) looking at once apart is the rename that claims each marker. */
juce::StringArray takeLeftoverInFlightMarkers();

/** The largest marker read: one path of the system's longest and some blanks. */
constexpr juce::int64 maxMarkerFileBytes = PATH_MAX + 16;

/** What a marker's bytes say: the trimmed path of one line (empty for a blank marker), or,
    when they are not a single text line of at most the system's longest path, why not. */
struct MarkerContent
{
    juce::String path;
    juce::String problem;     // "holds more than one line", ...; empty when the path stands
};

/** Pure. */
MarkerContent markerContent (const void* data, size_t size);

/** The process id a marker's file name carries, or -1 when it is no marker of that form. */
int markerProcessId (const juce::String& fileName);
}
