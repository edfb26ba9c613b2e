#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk
{
/** Makes an instance of the plug-in in this process, behind this process's in-flight marker:
    should the plug-in take the process down while it is made, the next start counts a strike
    against its bundle (the second one quarantines it). A plug-in that throws while it is made
    gives no instance, with an error text that says so. Message thread. */
std::unique_ptr<juce::AudioPluginInstance> instantiateInThisProcess (juce::AudioPluginFormatManager& formats,
                                                                     const juce::PluginDescription& description,
                                                                     double rate, int block, juce::String& error);
}
