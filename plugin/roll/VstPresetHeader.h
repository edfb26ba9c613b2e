#pragma once

#include <juce_core/juce_core.h>

namespace tesk::roll
{
/** How many bytes of a ".vstpreset" stream name the plug-in class it was made for: "VST3",
    four bytes not read here, then the class id as 32 characters of text. */
constexpr size_t vstPresetHeaderSize = 40;

/** The class id in the header of a ".vstpreset" stream, or empty when the stream is shorter
    than the header, does not begin with "VST3" or names no class. Reads only the first 40
    bytes. Pure; any thread. */
juce::String vstPresetClassId (const void* data, size_t size);
}
