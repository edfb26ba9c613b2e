#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

namespace tesk
{
/** Thread rules checked where they can be: in the test programs.

    JUCE's own JUCE_ASSERT_MESSAGE_THREAD is compiled out wherever NDEBUG is set, so release
    builds, and the test programs built with them, never check it. The test programs switch
    these checks on at start (checkThreadRules), and a broken rule then ends the process naming
    the place, so any test that calls a message-thread function elsewhere fails.

    In Tesk itself they stay off, at the cost of one atomic load: inside a VST3 host on Linux
    the framework lets the host's own thread make the first calls (the processor's
    construction, the editor's) while its message thread is another one, until the host's run
    loop is attached; the framework does not count that as a fault, and neither may we.
    Never used on the audio thread.
*/
void checkThreadRules (bool shouldCheck) noexcept;

/** Whether checkThreadRules switched the checks on. */
bool areThreadRulesChecked() noexcept;

/** Ends the process, naming the place and the thread it must run on. */
[[noreturn]] void threadRuleBroken (const char* rule, const char* file, int line) noexcept;
}

/** Checks, where thread rules are checked, that the calling thread is the message thread. */
#define TESK_ASSERT_MESSAGE_THREAD \
    do { \
        if (::tesk::areThreadRulesChecked() && ! juce::MessageManager::existsAndIsCurrentThread()) \
            ::tesk::threadRuleBroken ("the message thread", __FILE__, __LINE__); \
    } while (false)
