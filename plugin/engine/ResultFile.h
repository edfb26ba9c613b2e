#pragma once

#include "roll/AudioProbe.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk
{
/** What a fresh installation reports in the result file. */
struct InstallReport
{
    juce::String pluginName, manufacturer, presetName;
    bool busesReady = false;
    int inputs = 0, outputs = 0;
    tesk::roll::AudioProbeResult probe;
};

/** The result file's ten key=value lines, each ending with CR LF: plug-in, maker, preset,
    buses, channel counts and the probe's levels in fixed point with eight decimals. Pure. */
juce::String resultFileText (const InstallReport& report);

/** A level as the result file writes it: eight decimals, no exponent; "nan", "inf" or
    "-inf" when it is not finite. Pure. */
juce::String formatProbeLevel (double level);

/** The file named by "TESK_RESULT_FILE" (trimmed; a relative name counts from the working
    folder), or an empty File when there is none. Read afresh at every call. */
juce::File resultFile();

/** Replaces the file's whole content; the folder is not made and a failed write is ignored.
    Message thread. */
void writeResultFile (const juce::File& file, const InstallReport& report);
}
