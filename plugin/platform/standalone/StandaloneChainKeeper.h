#pragma once

#include "engine/StateSaveSchedule.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

class TeskProcessor;

/** Keeps the standalone program's chain in its settings file however the program ends. The
    framework's window saves the processor's state only when its close button is pressed; this
    also saves it
    - on SIGINT (Ctrl-C), SIGTERM (a logout, a shut-down) and SIGHUP (the terminal closed),
      exactly as the close button does, and then quits the same way;
    - shortly after every change the state holds (tesk::StateSaveSchedule), so a crash or a
      power cut costs at most a few seconds.

    Threads: the signal handlers only store the signal's number in a lock-free atomic; a timer
    on the message thread looks at it and at the processor's change count, and does the rest.
    Quit signals that come while the first one's save is under way (a terminal's Ctrl-C reaches
    every process of its foreground group, a user presses it twice) are the same request. One
    that comes once the save has had its chance (half a second after the first when the save
    has returned, 3 s after it when the save has not) ends the program at once, so a program
    whose message thread hangs can still be stopped with Ctrl-C. A signal the program was started ignoring (SIGHUP under nohup) stays ignored.

    Made on the message thread once the window exists, and deleted before the window.
*/
class StandaloneChainKeeper final : private juce::Timer
{
public:
    explicit StandaloneChainKeeper (juce::StandaloneFilterWindow& window);

    /** Gives the signals it took their default actions back. */
    ~StandaloneChainKeeper() override;

private:
    void timerCallback() override;

    /** Saves the processor's state into the settings file now, as the close button would. */
    void saveChain();

    /** Writes the settings file now if it holds unsaved values. */
    void flushSettings();

    juce::StandaloneFilterWindow& window;
    juce::StandalonePluginHolder& holder;
    TeskProcessor* const processor;     // none if the wrapper made another kind
    tesk::StateSaveSchedule schedule;
    juce::Array<int> handledSignals;

    JUCE_DECLARE_NON_COPYABLE (StandaloneChainKeeper)
};
