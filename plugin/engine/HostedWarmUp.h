#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk
{
/** Runs one silent block of the prepared size through a plug-in that was just prepared, so that
    what its hosting sets up on a first block (JUCE 7's VST3 hosting grows its channel lists
    there) is done here and not on the audio thread. Message thread, while the audio thread
    cannot reach the plug-in. */
void warmUpForAudioThread (juce::AudioPluginInstance& plugin, int blockSize);
}
