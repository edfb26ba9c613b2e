#pragma once

#include <juce_core/juce_core.h>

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
    several processes looking at once, only one takes each marker.
    The caller holds quarantineLock(). */
juce::StringArray takeLeftoverInFlightMarkers();

/** The process id a marker's file name carries, or -1 when it is no marker of that form. */
int markerProcessId (const juce::String& fileName);
}
