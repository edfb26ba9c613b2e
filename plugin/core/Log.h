#pragma once

#include <juce_core/juce_core.h>

/** The file log lines go to: "TESK_LOG_FILE" when it holds an absolute path, else
    "tesk.log" in the "logs" folder of the per-user folder. Read afresh at every call. */
juce::File teskLogFile();

/** Appends one line to the process-wide log, with the time and a thread tag (and nowhere
    else: not to standard error). A line the log file does not take (a full disk, no permission) goes
    to the fallback log instead; either file is started afresh once it reaches
    tesk::logRotationBytes, keeping the one before as "<name>.1". Callable from any thread
    except the audio thread; serialised by one process-wide lock, which is the innermost lock
    of the program. */
void teskLog (const juce::String& text);

/** Logs a line as teskLog does, its text followed by the full path of the file it is written
    to: the log file, or the fallback log when the log file does not take the line. */
void teskLogNamingItsFile (const juce::String& textBeforeName);

namespace tesk
{
/** " — ", the em dash between a log line's event and what it names. */
juce::String logDash();

/** The size at which a log file is started afresh: a plug-in failing at every block must not
    fill the user's disk. */
constexpr juce::int64 logRotationBytes = 8 * 1024 * 1024;

/** Appends text to a log file with every line feed written as CR LF. When the file would
    grow past rotateAtBytes it is first renamed to "<name>.1" (replacing the previous one) and
    a fresh file is started. Returns false unless every byte was written and the file closed
    cleanly. Callers serialise. */
bool appendToLogFile (const juce::File& file, const juce::String& text, juce::int64 rotateAtBytes);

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
