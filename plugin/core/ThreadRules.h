#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

namespace tesk
{
/** Thread rules checked in every build.

    JUCE's own JUCE_ASSERT_MESSAGE_THREAD is compiled out wherever NDEBUG is set, so release
    builds, and the test programs built with them, never check it. TESK_ASSERT_MESSAGE_THREAD
    checks always, at the cost of a thread id comparison: a message-thread entry point that
    is called on another thread is named in the log once per place, and ends the process in
    the test programs, which ask for that at start, so any test that breaks a rule fails.
    Never used on the audio thread, whose functions are noexcept and may not log.
*/
void threadRuleBroken (const char* rule, const char* file, int line, std::atomic<bool>& reportedHere);

/** Makes a broken thread rule end the process instead of being logged (the test programs). */
void endProcessOnBrokenThreadRule (bool shouldEnd) noexcept;
}

/** Checks that the calling thread is the message thread (see tesk::threadRuleBroken). */
#define TESK_ASSERT_MESSAGE_THREAD \
    do { \
        if (! juce::MessageManager::existsAndIsCurrentThread()) \
        { \
            static std::atomic<bool> teskThreadRuleReported { false }; \
            ::tesk::threadRuleBroken ("the message thread", __FILE__, __LINE__, teskThreadRuleReported); \
        } \
    } while (false)
