#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** "scan-quarantine.txt" and "scan-strikes.txt" in the per-user folder. */
juce::File quarantineFile();
juce::File strikesFile();

/** The lines of a record file's text: any line break, empty and blank lines dropped, each
    line otherwise as it stands. Pure; any thread. */
juce::StringArray splitRecordLines (const juce::String& text);

/** The lines of a record file, none when it is missing. Any thread. */
juce::StringArray readRecordLines (const juce::File& file);

/** Replaces a record file with the lines joined by CR LF, without a break after the last.
    Returns false when it could not be written. Any thread. */
bool writeRecordLines (const juce::File& file, const juce::StringArray& lines);
}
