/*
 * Formats what one processor start reports: the "last-session.txt" text, the log's opening lines
 * and its closing line. writeSessionRecord turns the SessionInfo into text with sessionRecordText
 * and hands it to replaceUserFileWithText. It passes CR LF as the line ending and a prefix for the
 * failure log line.
 */
#include "engine/SessionRecord.h"
#include "core/UserFiles.h"
#include "core/UserFileWriting.h"

namespace tesk
{
juce::String sessionRecordText (const SessionInfo& info)
{
    juce::String text;
    // Each label fills exactly twelve characters, with padding after the colon; "logWritable:" is
    // already twelve, so it gets no space.
    text << info.startTime << "\n"
         << "build:      " << info.buildStamp << "\n"
         << "wrapper:    " << info.wrapper << "\n"
         << "host:       " << info.host << "\n"
         << "exe:        " << info.exe << "\n"
         << "logEnabled: " << (info.logEnabled ? "yes" : "no") << "\n"
         << "logFile:    " << info.logFile << "\n"
         << "logWritable:" << (info.logWritable ? "yes" : "no") << "\n";
    return text;
}

juce::StringArray sessionHeaderLines (const SessionInfo& info, const juce::String& version)
{
    // The wrapper's description goes in brackets after the version, matching sessionEndLine so the
    // start and end lines pair up in the log.
    return { "==== session start: Tesk v" + version + " (" + info.wrapper + ") ====",
             "host: " + info.host + " | exe: " + info.exe };
}

juce::String sessionEndLine (const juce::String& wrapper, const juce::String& version)
{
    return "==== session end: Tesk v" + version + " (" + wrapper + ") ====";
}

void writeSessionRecord (const SessionInfo& info)
{
    auto folder = userFolder();
    // The result is not checked; if the folder cannot be made, the write below fails and reports
    // it.
    folder.createDirectory();
    replaceUserFileWithText (folder.getChildFile ("last-session.txt"), sessionRecordText (info), "\r\n",
                             "session: FAILED to write ");
}
}
