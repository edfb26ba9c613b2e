#include "roll/VstPresetHeader.h"

#include <cstring>

namespace tesk::roll
{
juce::String vstPresetClassId (const void* data, size_t size)
{
    constexpr size_t classIdOffset = 8, classIdLength = 32;

    if (data == nullptr || size < vstPresetHeaderSize || std::memcmp (data, "VST3", 4) != 0)
        return {};

    // A terminated copy: the decoder may look past a broken sequence, never past the copy.
    char text[classIdLength + 1] {};
    std::memcpy (text, static_cast<const char*> (data) + classIdOffset, classIdLength);

    if (! juce::CharPointer_UTF8::isValidString (text, (int) classIdLength))
        return {};

    return juce::String::fromUTF8 (text);
}
}
