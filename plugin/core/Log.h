#pragma once

#include <juce_core/juce_core.h>

/** The file log lines go to: "TESK_LOG_FILE" when it holds an absolute path, else
    "tesk.log" in the "logs" folder of the per-user folder. Read afresh at every call. */
juce::File teskLogFile();

/** Appends one line to the process-wide log, with the time and a thread tag, and copies it
    to the debug output. Callable from any thread except the audio thread; serialised by one
    process-wide lock, which is the innermost lock of the program. */
void teskLog (const juce::String& text);

namespace tesk
{
/** Builds the text of one log line (without its final line break). */
juce::String formatLogLine (juce::Time time, bool onMessageThread, const juce::String& text);

/** Where lines go when the log file cannot be written: "tesk-fallback.log" inside a folder
    of this user's own (mode 0700) in the temporary folder. Returns an empty File when that
    folder cannot be made safely (it exists but is not ours, or is open to others). */
juce::File fallbackLogFile();

/** Whether the log file can be written: the file itself when it exists, otherwise the
    nearest folder that would hold it. */
bool isLogWritable (const juce::File& logFile);
}
