/*
 * Keeps each test run in its own folder under the real temporary folder, with HOME and TMPDIR
 * pointed inside it, and gives tests a message loop run in short slices, scoped environment
 * variables and a log file they can read back.
 */
#include "support/TestSupport.h"
#include "support/MessageLoop.h"

#include <cstdlib>

namespace tesk::test
{
namespace
{
    juce::File& isolatedRoot()
    {
        // Stays an empty File until isolateProcess sets it, so removeIsolatedFolders deletes
        // nothing before then.
        static juce::File root;
        return root;
    }

    juce::String originalTempRoot()
    {
        auto fromEnv = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
        return fromEnv.isNotEmpty() ? fromEnv : juce::String ("/tmp");
    }
}

void isolateProcess()
{
    juce::String pattern = originalTempRoot() + "/tesk-test-XXXXXX";
    juce::HeapBlock<char> buffer (pattern.getNumBytesAsUTF8() + 1);
    // mkdtemp rewrites the six X's in place, so it needs a writable copy of the pattern.
    std::strcpy (buffer.getData(), pattern.toRawUTF8());

    if (::mkdtemp (buffer.getData()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::abort();
    }

    juce::File root (juce::String::fromUTF8 (buffer.getData()));
    isolatedRoot() = root;
    root.getChildFile ("home").createDirectory();
    root.getChildFile ("tmp").createDirectory();

    ::setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    ::setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("TESK_LOG_FILE");
}

void removeIsolatedFolders()
{
    if (juce::SystemStats::getEnvironmentVariable ("TESK_KEEP_TEST_HOME", {}).isEmpty()
        && isolatedRoot() != juce::File())
        isolatedRoot().deleteRecursively();
}

juce::File makeTempFolder (const juce::String& prefix)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile (prefix, {}, false);
    folder.createDirectory();
    return folder;
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        if (condition())
            return true;

        // After the time-out the condition is asked once more, so one that came true during the
        // last dispatch still counts.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        dispatchMessagesFor (5);
    }
}

void runMessageLoopFor (int milliseconds)
{
    // The condition never holds, so this always runs for the whole time.
    runMessageLoopUntil ([] { return false; }, milliseconds);
}

ScopedEnv::ScopedEnv (const char* n, std::optional<juce::String> value) : name (n)
{
    // A variable that was unset before is unset again by the destructor.
    if (auto* old = std::getenv (n))
        previous = juce::String::fromUTF8 (old);

    if (value.has_value())
        ::setenv (n, value->toRawUTF8(), 1);
    else
        ::unsetenv (n);
}

ScopedEnv::~ScopedEnv()
{
    if (previous.has_value())
        ::setenv (name.toRawUTF8(), previous->toRawUTF8(), 1);
    else
        ::unsetenv (name.toRawUTF8());
}

LogCapture::LogCapture()
    : logFile (makeTempFolder ("log").getChildFile ("tesk.log")),
      env ("TESK_LOG_FILE", logFile.getFullPathName())
{
}

juce::StringArray LogCapture::messages() const
{
    juce::StringArray lines, result;
    lines.addLines (text());

    // Keeps only lines longer than 20 characters with a space at index 12 and '[' at index 13, and
    // returns each from index 20 on.
    for (auto& line : lines)
        if (line.length() > 20 && line[12] == ' ' && line[13] == '[')
            result.add (line.substring (20));

    return result;
}
}
