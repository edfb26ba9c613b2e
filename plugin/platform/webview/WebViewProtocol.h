#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** The messages `Tesk` and its web view helper program exchange over their two pipes.

    Every message is one frame: a kind byte, a 32-bit id and a 32-bit payload length (both
    little-endian), then the payload, which is UTF-8 text. Frames carry any text unchanged
    (no escaping), so scripts and results keep every character, line breaks and characters
    outside the Basic Multilingual Plane included.

    This header is shared by the plug-in and the helper program, which does not use JUCE,
    so it holds plain C++ only.
*/
namespace tesk::webview::protocol
{
/** Largest payload either side accepts. Scripts and results of 8 MB must fit with room to
    spare; anything above this is refused rather than buffered. */
constexpr std::uint32_t maxPayloadBytes = 64u * 1024u * 1024u;

constexpr std::size_t headerBytes = 9;

enum class Kind : char
{
    // Tesk to helper (the end of its input tells it to quit)
    load      = 'L',   ///< payload: the address to show; later scripts wait for it to load
    evaluate  = 'E',   ///< payload: a script to run in the page's main world; id names it
    message   = 'M',   ///< payload: a page of text (HTML), of no origin, to show in place of a
                       ///< page that could not load; later scripts wait for it as for a load
    zoom      = 'Z',   ///< payload: how many of the display's pixels one of the page's pixels
                       ///< spans, in decimal (Tesk's scale factor for the window)

    // helper to Tesk
    ready     = 'R',   ///< payload: the X window id of the helper's plug, in decimal
    fatal     = 'F',   ///< payload: why the helper cannot work (it exits next)
    notLoaded = 'N',   ///< payload: the address that could not be loaded, a line break, and why
    string    = 'S',   ///< result of script id: a string, the payload is the exact text
    json      = 'J',   ///< result of script id: any other value, the payload is its JSON
    undefinedValue = 'U', ///< result of script id: undefined
    error     = 'X'    ///< script id failed; payload: the message
};

struct Frame
{
    Kind kind = Kind::error;
    std::uint32_t id = 0;
    std::string payload;
};

inline bool isKnownKind (char c)
{
    switch (c)
    {
        case 'L': case 'E': case 'M': case 'Z':
        case 'R': case 'F': case 'N': case 'S': case 'J': case 'U': case 'X':
            return true;
        default:
            return false;
    }
}

/** The bytes of one frame. The payload must not exceed maxPayloadBytes. */
inline std::string encodeFrame (Kind kind, std::uint32_t id, const char* payload, std::size_t size)
{
    std::string out;
    out.reserve (headerBytes + size);
    out.push_back ((char) kind);

    for (auto value : { id, (std::uint32_t) size })
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back ((char) ((value >> shift) & 0xffu));

    out.append (payload, size);
    return out;
}

inline std::string encodeFrame (Kind kind, std::uint32_t id, const std::string& payload = {})
{
    return encodeFrame (kind, id, payload.data(), payload.size());
}

/** Collects bytes as they arrive and cuts them into frames. Once it has seen bytes that
    cannot be a frame (an unknown kind or a payload above the limit) it stays broken: the
    stream has lost its framing and nothing after that point can be trusted.
*/
class FrameReader
{
public:
    /** Adds bytes; appends every frame they complete to `frames`. Returns false once broken. */
    bool feed (const char* data, std::size_t size, std::vector<Frame>& frames)
    {
        if (broken)
            return false;

        buffer.append (data, size);
        std::size_t start = 0;

        while (buffer.size() - start >= headerBytes)
        {
            const auto* h = reinterpret_cast<const unsigned char*> (buffer.data() + start);

            if (! isKnownKind ((char) h[0]))
                return fail();

            const auto id     = readUint32 (h + 1);
            const auto length = readUint32 (h + 5);

            if (length > maxPayloadBytes)
                return fail();

            if (buffer.size() - start - headerBytes < length)
                break;

            frames.push_back ({ (Kind) h[0], id, buffer.substr (start + headerBytes, length) });
            start += headerBytes + length;
        }

        buffer.erase (0, start);
        return true;
    }

    bool isBroken() const noexcept      { return broken; }

private:
    static std::uint32_t readUint32 (const unsigned char* p)
    {
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8)
             | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    }

    bool fail()
    {
        broken = true;
        buffer.clear();
        return false;
    }

    std::string buffer;
    bool broken = false;
};
}
