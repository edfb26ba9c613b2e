#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

/*  Crafted NKS preset files: a RIFF head and chunks, each with a true or a false size. */
namespace tesk::test::nks
{
using Bytes = std::vector<uint8_t>;

inline void put (Bytes& out, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*> (data);
    out.insert (out.end(), p, p + size);
}

inline void putText (Bytes& out, const char* text)     { put (out, text, std::strlen (text)); }

inline void putLittleEndian (Bytes& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((uint8_t) (value >> (8 * i)));
}

/** A chunk: its id, its data and, unless given otherwise, its true size and its pad byte. */
inline Bytes chunk (const char* id, const Bytes& data, std::optional<uint64_t> declaredSize = {}, bool pad = true)
{
    Bytes out;
    putText (out, id);
    putLittleEndian (out, declaredSize.value_or (data.size()), 4);
    out.insert (out.end(), data.begin(), data.end());

    if (pad && (data.size() & 1) != 0)
        out.push_back (0);

    return out;
}

/** The data of a "PCHK" chunk: a version, the two declared sizes, then the bytes given. */
inline Bytes stateChunkData (uint64_t componentSize, uint64_t controllerSize, const Bytes& states)
{
    Bytes out;
    putLittleEndian (out, 1, 4);
    putLittleEndian (out, componentSize, 8);
    putLittleEndian (out, controllerSize, 8);
    out.insert (out.end(), states.begin(), states.end());
    return out;
}

inline Bytes stateChunkData (uint64_t componentSize, uint64_t controllerSize, const char* states)
{
    Bytes bytes;
    putText (bytes, states);
    return stateChunkData (componentSize, controllerSize, bytes);
}

inline Bytes riff (std::initializer_list<Bytes> chunks, const char* head = "RIFF")
{
    Bytes out;
    putText (out, head);
    putLittleEndian (out, 0, 4);      // the size: not read
    putText (out, "NIKS");
    for (auto& c : chunks)
        out.insert (out.end(), c.begin(), c.end());
    return out;
}
}
