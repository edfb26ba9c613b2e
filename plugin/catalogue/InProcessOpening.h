#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk::scan
{
/** Opens a bundle inside this process and lists its plug-in types, behind this process's
    in-flight marker: should the bundle take the process down, the next start counts a strike
    against it. Clears the bundle's strike when it returns. Message thread (or a thread
    with no message thread in the process). */
juce::Array<juce::PluginDescription> openBundleInThisProcess (const juce::String& bundlePath);
}
