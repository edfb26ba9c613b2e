#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk
{
/** The lines of the roll's trace file ("TESK_SCAN_TRACE_FILE"): one record of key=value
    fields separated by "|", values written as they are (a category such as "Fx|Delay" keeps
    its "|"), without the line break. Pure. */

/** One plug-in type of a bundle that an enumeration pass opened. */
juce::String traceTypeLine (const juce::PluginDescription& type);

/** The type an enumeration pass selected, with its family's text. */
juce::String traceSelectionLine (const juce::PluginDescription& type);

/** The preset a fresh installation chose: the choice's index and count exactly as given. */
juce::String tracePresetLine (const juce::String& pluginName, const juce::String& presetName, int index, int of);

/** The trace file named by "TESK_SCAN_TRACE_FILE" (trimmed; a relative name counts from the
    working folder), or an empty File when tracing is off. Read afresh at every call. */
juce::File scanTraceFile();

/** Appends one line and CR LF as UTF-8, creating the file but not its folder; a line that
    cannot be written is dropped. Any thread but the audio thread. */
void appendTraceLine (const juce::File& traceFile, const juce::String& line);
}
