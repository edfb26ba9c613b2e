#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <optional>

namespace tesk::test
{
/** Gives this process a private, empty HOME and TMPDIR, so nothing a test does can touch the
    real user's files. Called by the test main before anything reads either. */
void isolateProcess();

/** Removes the private folders again (unless TESK_KEEP_TEST_HOME is set). */
void removeIsolatedFolders();

/** A new empty folder inside the private temporary folder. */
juce::File makeTempFolder (const juce::String& prefix = "t");

/** Runs the message loop until the condition holds or the time-out passes; returns whether the
    condition held. Call on the message thread (the test's main thread). */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs);

/** Runs the message loop for a while. */
void runMessageLoopFor (int milliseconds);

/** Sets (or, with no value, unsets) an environment variable, putting the old value back when
    it goes out of scope. */
class ScopedEnv
{
public:
    ScopedEnv (const char* name, std::optional<juce::String> value);
    ~ScopedEnv();

private:
    juce::String name;
    std::optional<juce::String> previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedEnv)
};

/** Points the log at a fresh file through TESK_LOG_FILE for its lifetime. */
class LogCapture
{
public:
    LogCapture();

    juce::File file() const                 { return logFile; }
    juce::String text() const               { return logFile.loadFileAsString(); }

    /** The texts of the lines (time and thread tag removed). */
    juce::StringArray messages() const;

    bool contains (const juce::String& fragment) const   { return text().contains (fragment); }

private:
    juce::File logFile;
    ScopedEnv env;
};
}
