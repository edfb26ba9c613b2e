#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tesk::roll
{
/** The two VST3 states that an NKS preset file (".nksf") keeps for its plug-in. */
struct NksPluginStates
{
    juce::MemoryBlock component;    // never empty
    juce::MemoryBlock controller;   // may be empty
};

/** Reads the plug-in states out of the bytes of an NKS preset file. The file is a RIFF file of
    at least 32 bytes whose chunks (four-byte id, 32-bit little-endian size, data, a pad byte
    after odd sizes) are walked from byte 12; the first "PCHK" chunk of at least 20 bytes whose
    two sizes (64-bit little-endian at 4 and 12, the component's not 0) fit in its data after
    those 20 bytes holds the states. The walk ends, with nothing, at a chunk that runs past
    the end or where no whole chunk head is left. Never reads outside the bytes given. Pure;
    any thread. */
std::optional<NksPluginStates> readNksPluginStates (const void* data, size_t size);

/** The block the framework's VST3 hosting takes in setStateInformation for a component state
    and a controller state: a VST3PluginState element with the component's state in an
    IComponent child and, when there is one, the controller's in an IEditController child, each
    in the framework's base-64 form, wrapped as the framework wraps XML in binary. Pure. */
juce::MemoryBlock vst3StateBlock (const juce::MemoryBlock& component, const juce::MemoryBlock& controller);
}
