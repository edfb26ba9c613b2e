#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's Linux message loop: dispatches one message, timer or watched file descriptor's event
// if one is due. JUCE's own plug-in wrappers drive the loop with it when a host runs the thread.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace tesk::test
{
/** Runs the message loop on the calling thread, which must be the message thread, for the given
    time. Stands in for MessageManager::runDispatchLoopUntil, which JUCE only compiles where modal
    loops are allowed: the test programs use JUCE with the plug-in's settings, and those do not
    allow them. */
inline void dispatchMessagesFor (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto end = juce::Time::currentTimeMillis() + milliseconds;

    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    while (juce::Time::currentTimeMillis() < end);
}
}
