#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace tesk::scan
{
/** Opens a bundle inside this process and lists its plug-in types, behind this process's
    in-flight marker: should the bundle take the process down, the next start counts a strike
    against it. Clears the bundle's strike when it returns.

    A bundle that throws is caught here, wherever the caller's event loop would have taken the
    exception: the marker goes, the bundle gets a strike at once (the second quarantines it, as
    a crash would) and nothing is returned, so nothing is cached for it. Message thread (or a
    thread with no message thread in the process). */
std::optional<juce::Array<juce::PluginDescription>> openBundleInThisProcess (const juce::String& bundlePath);
}
