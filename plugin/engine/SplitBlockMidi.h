#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tesk
{
/** The MIDI side of running the chain over pieces of a host block longer than the prepared
    size: each piece gets its share of the host's events, and the events the chain leaves in
    the pieces go back to the host together, in its own buffer.

    Nothing here grows a buffer on the audio thread: an event that does not fit the room a
    buffer is known to have is dropped. A MidiBuffer does not tell its room, so the room of the
    host's buffer is what its events already fill, or the reserved room handed to it before.
    When the chain's events do not fit it, the host's buffer takes them with their storage, a
    spare reserved buffer takes over the collecting, and the host's old storage waits for the
    next reserve(). A host that hands the same buffer again then has room for the next block's
    events too.

    Threads: reserve() on the message thread, while the caller's lock keeps the audio thread
    out; needsReserve() from any thread; the rest on the audio thread.
*/
class SplitBlockMidi
{
public:
    /** Room reserved in each buffer. */
    static constexpr int reservedBytes = 65536;

    /** Reserves the room of every buffer. Message thread, audio thread kept out. */
    void reserve();

    /** Whether delivering handed reserved room to the host, to be reserved again. Any thread. */
    bool needsReserve() const noexcept                  { return roomGiven.load(); }

    //==============================================================================
    /** Starts a split block: nothing collected yet. Audio thread. */
    void begin() noexcept;

    /** The host's events in [start, start + length), moved to start at 0, for one piece to
        process. Audio thread. */
    juce::MidiBuffer& piece (const juce::MidiBuffer& host, int start, int length) noexcept;

    /** Keeps what the chain left in the piece starting at start. Audio thread. */
    void collectPiece (int start) noexcept;

    /** Replaces the host's events by every event the pieces collected. Audio thread. */
    void deliver (juce::MidiBuffer& host) noexcept;

private:
    juce::MidiBuffer pieceMidi, collected, spare;

    // Audio thread, or under the caller's lock: the bytes each buffer is known to hold without
    // growing, and the storage last handed to the host with its room.
    int collectedRoom = 0, spareRoom = 0, givenRoom = 0;
    const juce::uint8* givenStorage = nullptr;

    std::atomic<bool> roomGiven { false };
};
}
