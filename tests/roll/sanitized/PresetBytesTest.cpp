// The preset readers on crafted bytes. Every input lies in a heap block of exactly its size,
// so the sanitizer stops any read past the end.

#include "../NksTestBytes.h"
#include "core/SafeJson.h"
#include "roll/NksPreset.h"
#include "roll/VstPresetHeader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    using namespace tesk::roll;
    using namespace tesk::test::nks;

    // Takes a copy and resizes it, leaving the caller's bytes untouched.
    Bytes truncated (Bytes bytes, size_t size)
    {
        bytes.resize (size);
        return bytes;
    }

    // Copied into a block of exactly its size, so nothing lies behind it.
    std::optional<NksPluginStates> read (const Bytes& bytes)
    {
        // With an exact-size block, a read even one byte past the input lands outside the
        // allocation. An empty input reaches the reader with size 0.
        juce::HeapBlock<uint8_t> exact (bytes.size());
        if (! bytes.empty())
            std::memcpy (exact.get(), bytes.data(), bytes.size());
        return readNksPluginStates (exact.get(), bytes.size());
    }

    juce::String text (const juce::MemoryBlock& block)      { return block.toString(); }

    // A 5-byte chunk. Its odd size means one pad byte follows it before the next chunk.
    const Bytes info = chunk ("NISI", Bytes (5, 'i'));                    // odd: padded
    // A state chunk with sizes 3 and 2 over "abcde": the component is "abc" and the controller
    // "de".
    const Bytes good = chunk ("PCHK", stateChunkData (3, 2, "abcde"));
}

TEST (NksPreset, ReadingCraftedFiles)
{
    struct Case { const char* row; Bytes bytes; const char* component; const char* controller; };
    // Rows with a null component expect no states at all. The first state chunk whose component is
    // non-empty and fits wins. A zero component, sizes beyond the chunk, or a chunk under 20 bytes
    // is passed over for a later one. An earlier chunk whose size runs past the end ends the read,
    // even with a good chunk after it, and so do sizes that wrap when added.
    const Case cases[] = {
        { "valid, after a padded odd chunk",   riff ({ info, good }),                                      "abc",  "de" },
        { "valid, no controller state",        riff ({ chunk ("PCHK", stateChunkData (4, 0, "wxyz")) }),   "wxyz", "" },
        { "room left over in the chunk",       riff ({ chunk ("PCHK", stateChunkData (2, 1, "abcdef")) }), "ab",   "c" },
        { "the first chunk that fits wins",    riff ({ good, chunk ("PCHK", stateChunkData (1, 0, "z")) }), "abc", "de" },
        { "zero-size component, then a good one", riff ({ chunk ("PCHK", stateChunkData (0, 3, "abc")), good }), "abc", "de" },
        { "sizes beyond the chunk, then a good one", riff ({ chunk ("PCHK", stateChunkData (4, 2, "abcde")), good }), "abc", "de" },
        { "a chunk under 20 bytes, then a good one", riff ({ chunk ("PCHK", Bytes (19, 1)), good }),       "abc",  "de" },
        { "zero-size component only",          riff ({ chunk ("PCHK", stateChunkData (0, 3, "abc")) }),    nullptr, nullptr },
        { "no RIFF head",                      riff ({ info, good }, "RIFX"),                              nullptr, nullptr },
        { "too short for a file",              truncated (riff ({ good }), 31),                            nullptr, nullptr },
        { "empty",                             {},                                                         nullptr, nullptr },
        { "no state chunk",                    riff ({ info, info, info }),                                nullptr, nullptr },
        { "pad byte missing: misaligned",      riff ({ chunk ("NISI", Bytes (5, 'i'), {}, false), good }), nullptr, nullptr },
        { "chunk runs past the end",           riff ({ info, chunk ("PCHK", stateChunkData (3, 2, "abcde"), 27) }), nullptr, nullptr },
        { "an earlier chunk runs past the end", riff ({ chunk ("NISI", Bytes (4, 'i'), 0xffffffffu), good }), nullptr, nullptr },
        { "state cut short at the end",        truncated (riff ({ info, good }), riff ({ info, good }).size() - 2), nullptr, nullptr },
        { "component size wraps round",        riff ({ chunk ("PCHK", stateChunkData (0xffffffffffffffffull, 2, "abcde")) }), nullptr, nullptr },
        { "controller size wraps round",       riff ({ chunk ("PCHK", stateChunkData (3, 0xfffffffffffffffeull, "abcde")) }), nullptr, nullptr },
        { "both sizes huge",                   riff ({ chunk ("PCHK", stateChunkData (0x8000000000000000ull, 0x8000000000000003ull, "abcde")) }), nullptr, nullptr },
        { "a last odd chunk without its pad",  riff ({ chunk ("PCHK", stateChunkData (0, 1, "abc")), chunk ("NISI", Bytes (3, 'i'), {}, false) }), nullptr, nullptr },
        { "fewer than 8 bytes left",           [] { auto b = riff ({ info, info, info }); b.insert (b.end(), 7, 'x'); return b; }(), nullptr, nullptr },
    };

    for (auto& c : cases)
    {
        // An unexpected presence or absence ends the test at this row, so the field checks only
        // run where states were meant to be read.
        const auto states = read (c.bytes);
        ASSERT_EQ (states.has_value(), c.component != nullptr) << c.row;

        if (states.has_value())
        {
            EXPECT_EQ (text (states->component), c.component) << c.row;
            EXPECT_EQ (text (states->controller), c.controller) << c.row;
        }
    }
}

TEST (NksPreset, CutAndDamagedFilesNeverReadOutside)
{
    // A trailing chunk after the state, so the cuts below pass through every part of the file.
    const auto whole = riff ({ info, good, chunk ("DVER", Bytes (7, 'v')) });

    // Tries every prefix, from empty to whole. The results are discarded, because only an
    // out-of-bounds read would fail here.
    for (size_t size = 0; size <= whole.size(); ++size)
        read (truncated (whole, size));

    juce::Random random (20260801);

    // Makes 20000 random cuts, each with up to three bytes overwritten by random values. Any read
    // that still succeeds must have a non-empty component.
    for (int i = 0; i < 20000; ++i)
    {
        auto bytes = truncated (whole, (size_t) random.nextInt ((int) whole.size() + 1));

        // nextInt (4) gives 0 to 3 flips, and the empty check skips flipping when the cut left no
        // bytes.
        for (int flips = random.nextInt (4); --flips >= 0 && ! bytes.empty();)
            bytes[(size_t) random.nextInt ((int) bytes.size())] = (uint8_t) random.nextInt (256);

        if (const auto states = read (bytes))
            EXPECT_FALSE (states->component.isEmpty());
    }
}

TEST (NksPreset, StatesAreHandedOnInTheFrameworksVst3Form)
{
    // The component is 15 bytes with a NUL in its middle, so the round trip must keep binary data
    // whole.
    const juce::MemoryBlock component ("component\0state", 15), controller ("ctl", 3);

    for (auto withController : { true, false })
    {
        // The block must parse with the framework's own getXmlFromBinary into a VST3PluginState
        // element. Its IComponent child holds the component in base 64. Its IEditController child
        // appears only when there is controller state.
        const auto block = vst3StateBlock (component, withController ? controller : juce::MemoryBlock());
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "VST3PluginState");

        juce::MemoryBlock decoded;
        ASSERT_NE (xml->getChildByName ("IComponent"), nullptr);
        ASSERT_TRUE (decoded.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
        EXPECT_EQ (decoded, component);

        auto* controllerElement = xml->getChildByName ("IEditController");
        ASSERT_EQ (controllerElement != nullptr, withController);

        if (withController)
        {
            ASSERT_TRUE (decoded.fromBase64Encoding (controllerElement->getAllSubText()));
            EXPECT_EQ (decoded, controller);
        }
    }
}

TEST (VstPresetHeader, ClassIds)
{
    // Writes the magic, a 4-byte little-endian 1 and the class id text, then zeros up to size or a
    // cut down to size.
    const auto header = [] (const char* magic, const char* classId, size_t size)
    {
        Bytes out;
        putText (out, magic);
        putLittleEndian (out, 1, 4);
        put (out, classId, std::strlen (classId));
        out.resize (size, 0);
        return out;
    };

    const char* const id = "0123456789ABCDEF0123456789abcdef";

    struct Case { const char* row; Bytes bytes; juce::String expected; };
    // 40 bytes is the minimum: 39 is refused, and a 4000-byte file is read like a bare header.
    // Trailing zeros end the id, so "ABC" comes back short. An empty id, another magic, or id
    // bytes that are not valid UTF-8 give an empty string.
    const Case cases[] = {
        { "exactly the header",          header ("VST3", id, 40),   id },
        { "a whole preset",              header ("VST3", id, 4000), id },
        { "one byte short",              header ("VST3", id, 39),   {} },
        { "another format",              header ("VST2", id, 48),   {} },
        { "no class",                    header ("VST3", "", 40),   {} },
        { "a short class id",            header ("VST3", "ABC", 40), "ABC" },
        { "broken text",                 header ("VST3", "\xc3", 40), {} },
        { "a sequence cut by the end",   header ("VST3", "0123456789ABCDEF0123456789abcde\xf0", 40), {} },
        { "empty",                       {},                         {} },
    };

    for (auto& c : cases)
    {
        // The header is copied into an exact-size block, as read does above.
        juce::HeapBlock<uint8_t> exact (c.bytes.size());
        if (! c.bytes.empty())
            std::memcpy (exact.get(), c.bytes.data(), c.bytes.size());

        EXPECT_EQ (vstPresetClassId (exact.get(), c.bytes.size()), c.expected) << c.row;
    }
}

TEST (SafeJson, RefusesDeepNestingWhateverTheQuotes)
{
    struct Case { juce::String text; bool parsed; };
    // Brackets inside single- or double-quoted strings do not count as nesting, yet the nesting
    // after a string still counts. A million opening brackets are refused rather than parsed.
    const Case cases[] = {
        { "{\"a\": [1, 2]}",                                                  true },
        { "[\"[[[[\"]",                                                         true },
        { "['[[[[']",                                                           true },
        { "{\"a\": ",                                                          false },
        { juce::String::repeatedString ("[", 1000000),                          false },
        // a double quote inside a single-quoted string must not hide the nesting after it
        { "['\"', " + juce::String::repeatedString ("[", 100000) + "]",        false },
    };

    for (auto& c : cases)
        EXPECT_EQ (tesk::parseJsonSafely (c.text).has_value(), c.parsed) << c.text.substring (0, 40);

    // A parse that succeeds gives an ordinary value: index 1 of "a" is 2.
    EXPECT_EQ ((*tesk::parseJsonSafely ("{\"a\": [1, 2]}"))["a"][1], juce::var (2));
}
