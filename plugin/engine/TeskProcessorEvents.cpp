// Events from the audio thread and from hosted plug-ins, handled on the message thread.

#include "engine/TeskProcessor.h"

void TeskProcessor::handleAsyncUpdate() {}
void TeskProcessor::timerCallback() {}

// Hosted plug-ins call these on any thread.
void TeskProcessor::audioProcessorParameterChanged (juce::AudioProcessor*, int, float) {}
void TeskProcessor::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) {}
void TeskProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) {}
void TeskProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) {}
