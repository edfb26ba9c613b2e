/*
 * Takes the VST3 component and controller states out of the bytes of an NKS RIFF file and wraps
 * them in the XML-in-binary block that the framework's VST3 hosting loads. readNksPluginStates
 * walks the chunks from byte 12, checking each size against the bytes left before it touches any
 * data, and gives the first fitting PCHK chunk to statesInChunk. vst3StateBlock is separate, and
 * the caller passes it the two states that come back.
 */
#include "roll/NksPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstring>

namespace tesk::roll
{
namespace
{
    constexpr size_t shortestFile = 32;
    constexpr size_t firstChunk = 12;
    constexpr size_t chunkHeadSize = 8;
    constexpr size_t stateHeadSize = 20;     // 4 bytes not read, then the two 64-bit sizes

    uint64_t readLittleEndian (const uint8_t* p, int bytes)
    {
        uint64_t value = 0;

        // Bytes are read from the last to the first, so the first byte ends up lowest: the bytes
        // 01 02 read as 0x0201.
        for (int i = bytes; --i >= 0;)
            value = (value << 8) | p[i];

        return value;
    }

    // The states of one "PCHK" chunk's data, when both sizes fit in it.
    std::optional<NksPluginStates> statesInChunk (const uint8_t* chunk, uint64_t chunkSize)
    {
        if (chunkSize < stateHeadSize)
            return {};

        const auto componentSize = readLittleEndian (chunk + 4, 8);
        const auto controllerSize = readLittleEndian (chunk + 12, 8);
        // This cannot go below 0, because chunkSize is at least 20 here.
        const auto room = chunkSize - stateHeadSize;

        // Compared one at a time, so that sizes near 2^64 cannot wrap round into a fit.
        if (componentSize == 0 || componentSize > room || controllerSize > room - componentSize)
            return {};

        NksPluginStates states;
        states.component.append (chunk + stateHeadSize, (size_t) componentSize);

        if (controllerSize > 0)
            states.controller.append (chunk + stateHeadSize + componentSize, (size_t) controllerSize);

        return states;
    }
}

std::optional<NksPluginStates> readNksPluginStates (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);

    if (bytes == nullptr || size < shortestFile || std::memcmp (bytes, "RIFF", 4) != 0)
        return {};

    // position <= size is tested before size - position, so the unsigned subtraction never wraps.
    for (uint64_t position = firstChunk; position <= size && size - position >= chunkHeadSize;)
    {
        const auto* head = bytes + position;
        const auto dataSize = readLittleEndian (head + 4, 4);
        const auto dataStart = position + chunkHeadSize;

        // The size is compared with the bytes left after the head instead of being added to
        // position, so a huge size cannot overflow.
        if (dataSize > size - dataStart)
            return {};

        if (std::memcmp (head, "PCHK", 4) == 0)
            if (auto states = statesInChunk (bytes + dataStart, dataSize))
                return states;

        // An odd size is followed by a pad byte: a 5-byte chunk at 12 puts the next chunk at 12 +
        // 8 + 5 + 1 = 26.
        position = dataStart + dataSize + (dataSize & 1);
    }

    return {};
}

juce::MemoryBlock vst3StateBlock (const juce::MemoryBlock& component, const juce::MemoryBlock& controller)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    // With no controller state, the block holds the IComponent child alone.
    if (! controller.isEmpty())
        state.createNewChildElement ("IEditController")->addTextElement (controller.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}
}
