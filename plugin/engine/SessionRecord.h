#pragma once

#include <juce_core/juce_core.h>

namespace tesk
{
/** What "last-session.txt" and the session header report about one processor start. */
struct SessionInfo
{
    juce::String startTime;     // local time, 12-hour clock with seconds
    juce::String buildStamp;
    juce::String wrapper;       // the wrapper type's description ("Standalone")
    juce::String host;          // the host's description
    juce::String exe;           // file name of the host executable
    bool logEnabled = true;
    juce::String logFile;       // full path
    bool logWritable = false;
};

/** The text of "last-session.txt": eight lines, labels twelve characters wide, each line
    ending in a line feed (written as CR LF). */
juce::String sessionRecordText (const SessionInfo& info);

/** The first two log lines that open a session; the third is sessionLogFileLabel followed by
    the file the log is written to (teskLogNamingItsFile). */
juce::StringArray sessionHeaderLines (const SessionInfo& info, const juce::String& version);

/** What the session header's third line says before the log file's path. */
inline constexpr const char* sessionLogFileLabel = "log file: ";

/** The log line that closes a session, the header's counterpart. */
juce::String sessionEndLine (const juce::String& wrapper, const juce::String& version);

/** Replaces "last-session.txt" in the per-user folder (creating the folder); a failed write
    keeps the old file and is logged, and the session goes on. */
void writeSessionRecord (const SessionInfo& info);
}
