#include "engine/SplitBlockMidi.h"

namespace tesk
{
namespace
{
    // MidiBuffer keeps each event behind a 32-bit position and a 16-bit size.
    constexpr int eventHeaderBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    /** Appends the events of source that lie in [start, start + length) (all of them when
        length is negative), moved by shift, as long as dest stays within room bytes. */
    void appendWithinRoom (const juce::MidiBuffer& source, int start, int length, int shift,
                           juce::MidiBuffer& dest, int room) noexcept
    {
        for (const auto meta : source)
        {
            if (length >= 0 && (meta.samplePosition < start || meta.samplePosition >= start + length))
                continue;

            if (dest.data.size() + eventHeaderBytes + meta.numBytes > room)
                break;

            dest.addEvent (meta.data, meta.numBytes, meta.samplePosition + shift);
        }
    }
}

void SplitBlockMidi::reserve()
{
    for (auto* buffer : { &pieceMidi, &collected, &spare })
        buffer->ensureSize ((size_t) reservedBytes);

    collectedRoom = spareRoom = reservedBytes;
    roomGiven = false;
}

void SplitBlockMidi::begin() noexcept
{
    collected.clear();
}

juce::MidiBuffer& SplitBlockMidi::piece (const juce::MidiBuffer& host, int start, int length) noexcept
{
    pieceMidi.clear();
    appendWithinRoom (host, start, length, -start, pieceMidi, reservedBytes);
    return pieceMidi;
}

void SplitBlockMidi::collectPiece (int start) noexcept
{
    appendWithinRoom (pieceMidi, 0, -1, start, collected, collectedRoom);
}

void SplitBlockMidi::deliver (juce::MidiBuffer& host) noexcept
{
    const auto hostUsed = host.data.size();
    const auto* hostStorage = host.data.begin();
    const auto hostRoom = hostStorage != nullptr && hostStorage == givenStorage ? juce::jmax (givenRoom, hostUsed) : hostUsed;

    if (collected.data.size() <= hostRoom)
    {
        host.clear();
        appendWithinRoom (collected, 0, -1, 0, host, hostRoom);
        return;
    }

    // The host's buffer is too small for what the chain made: it takes the collected events
    // with their storage, the spare collects from now on, and the host's old storage waits
    // to be reserved again.
    host.swapWith (collected);
    givenStorage = host.data.begin();
    givenRoom = collectedRoom;

    collected.swapWith (spare);
    collectedRoom = spareRoom;
    collected.clear();

    spare.clear();
    spareRoom = hostUsed;
    roomGiven = true;
}
}
