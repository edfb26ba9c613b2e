/*
 * Builds one-line trace records from plug-in descriptions and preset choices, finds the trace file
 * from an environment variable, and appends records to it. A caller gets the file from
 * scanTraceFile once and passes it with each line to appendTraceLine. An empty File means tracing
 * is off and turns every append into a no-op. The text builders touch no file, so lines can be
 * made whether or not tracing is on.
 */
#include "engine/ScanTrace.h"
#include "roll/Family.h"

namespace tesk
{
juce::String traceTypeLine (const juce::PluginDescription& type)
{
    // Booleans are written as "1" or "0" and channel counts as decimal, so records compare as
    // plain text.
    return "name=" + type.name
         + "|manufacturer=" + type.manufacturerName
         + "|category=" + type.category
         + "|instrument=" + (type.isInstrument ? "1" : "0")
         + "|inputs=" + juce::String (type.numInputChannels)
         + "|outputs=" + juce::String (type.numOutputChannels);
}

juce::String traceSelectionLine (const juce::PluginDescription& type)
{
    // The family text comes from classifying the name and category with familyOf, then naming the
    // result with familyName.
    return "SELECTED name=" + type.name
         + "|category=" + type.category
         + "|family=" + tesk::roll::familyName (tesk::roll::familyOf (type.name, type.category));
}

juce::String tracePresetLine (const juce::String& pluginName, const juce::String& presetName, int index, int of)
{
    return "PRESET plugin=" + pluginName
         + "|preset=" + presetName
         + "|index=" + juce::String (index)
         + "|of=" + juce::String (of);
}

juce::File scanTraceFile()
{
    // An unset variable and one holding only spaces both trim to empty.
    const auto name = juce::SystemStats::getEnvironmentVariable ("TESK_SCAN_TRACE_FILE", {}).trim();

    if (name.isEmpty())
        return {};

    // A relative name such as "trace.txt" resolves against the working folder at the time of this
    // call, so changing folders moves later traces.
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}

void appendTraceLine (const juce::File& traceFile, const juce::String& line)
{
    // A default-constructed File is the "tracing off" value that scanTraceFile returns.
    if (traceFile == juce::File())
        return;

    // The stream is opened and closed per line, so a reader following the file sees whole
    // lines, and a folder that does not exist is not made.
    juce::FileOutputStream out (traceFile);

    if (out.openedOk())
    {
        // The two false arguments write UTF-8 with no byte-order mark.
        out.writeText (line + "\r\n", false, false, nullptr);
        out.flush();
    }
}
}
