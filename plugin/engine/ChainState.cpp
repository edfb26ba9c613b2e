/*
 * Converts a chain to and from XML: a TESK_STATE root holding an optional LEVEL_MATCH element and
 * one SLOT element per slot. Each SLOT carries its settings as attributes, a PLUGIN description
 * child and, optionally, a HOSTED_STATE child with the plug-in's state as size-prefixed base 64.
 * Reading drops every slot without an acceptable plug-in and collects wording for damaged states
 * in the reading's problems. decodeHostedState checks that state text before decoding it.
 * unwrapStateBlock takes the XML back out of a binary block that starts with a mark and a length.
 */
#include "engine/ChainState.h"
#include "catalogue/SelfBundle.h"
#include "engine/BandSplitter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tesk
{
namespace
{
    constexpr const char* rootTag = "TESK_STATE";
    constexpr const char* matchTag = "LEVEL_MATCH";
    constexpr const char* slotTag = "SLOT";
    constexpr const char* stateTag = "HOSTED_STATE";

    // Used only when a band-limited slot lacks xlo or xhi; writeSlot stores both whenever the mask
    // is not all bands.
    constexpr float defaultLowHz = 200.0f, defaultHighHz = 2000.0f;

    // The readers find elements ignoring case; the framework's own tag test says the same but
    // complains about it in debug builds.
    bool hasTag (const juce::XmlElement& e, const char* tag)
    {
        return e.getTagName().equalsIgnoreCase (tag);
    }

    // The framework reads "nan" and "inf" as numbers; such a value counts as text that is no
    // number, which reads as 0.
    float finiteDoubleAttribute (const juce::XmlElement& e, const char* name, double fallback)
    {
        const auto value = e.getDoubleAttribute (name, fallback);
        // Example: trim="nan" gives 0 here, which readSlotAttributes then raises to its 0.001
        // floor.
        return (float) (std::isfinite (value) ? value : 0.0);
    }

    bool isOwnProduct (const juce::PluginDescription& d)
    {
        // A description matching the processor's own bundle, or either of two product names, is
        // refused as a slot's plug-in.
        return isSelfBundle (d.fileOrIdentifier)
            || d.name.equalsIgnoreCase ("Tesk")
            || d.name.equalsIgnoreCase ("Quillow");
    }

    // A PLUGIN element the framework reads (any element of that tag) that names something to
    // load: without a file there is nothing a slot could ever hold.
    std::optional<juce::PluginDescription> acceptedDescription (const juce::XmlElement& e)
    {
        juce::PluginDescription d;

        if (! d.loadFromXml (e) || d.fileOrIdentifier.trim().isEmpty() || isOwnProduct (d))
            return std::nullopt;

        return d;
    }

    void readSlotAttributes (const juce::XmlElement& e, SavedSlot& slot)
    {
        slot.bypassed = e.getBoolAttribute ("bypassed", false);
        slot.trim = juce::jlimit (0.001f, 1000.0f, finiteDoubleAttribute (e, "trim", 1.0));
        slot.presetName = e.getStringAttribute ("preset");

        // A mask of 0, or of unknown bits only, becomes all bands. A missing slope reads as 24,
        // and any value above 12 also maps to the 24 dB slope.
        slot.bands = BandSplitter::bandMaskFrom (e.getIntAttribute ("bands", BandSplitter::allBands));
        slot.xlo = juce::jlimit (20.0f, 22000.0f, finiteDoubleAttribute (e, "xlo", defaultLowHz));
        slot.xhi = juce::jlimit (20.0f, 22000.0f, finiteDoubleAttribute (e, "xhi", defaultHighHz));
        slot.slope = BandSplitter::slopeForDecibels (e.getIntAttribute ("slope", 24));
    }

    // Fills the slot from its children; false when it holds no acceptable PLUGIN.
    bool readSlotChildren (const juce::XmlElement& e, SavedSlot& slot, juce::StringArray& problems)
    {
        bool accepted = false, stateDamaged = false;

        for (auto* child : e.getChildIterator())
        {
            // With several HOSTED_STATE or PLUGIN children, the last of each wins, and
            // stateDamaged reflects only the last state element.
            if (hasTag (*child, stateTag))
            {
                slot.state.reset();
                stateDamaged = ! decodeHostedState (child->getAllSubText().trim(), slot.state);
            }
            else if (auto description = acceptedDescription (*child))
            {
                slot.description = *description;
                slot.pluginXml = std::make_shared<const juce::XmlElement> (*child);
                accepted = true;
            }
        }

        // A damaged state is reported only for a slot that is kept.
        if (accepted && stateDamaged)
            problems.add ("state: the saved plug-in state of \"" + slot.description.name
                          + "\" is damaged - it starts without it");

        return accepted;
    }

    void writeSlot (juce::XmlElement& root, const SavedSlot& slot)
    {
        auto& e = *root.createNewChildElement (slotTag);
        e.setAttribute ("bypassed", slot.bypassed ? 1 : 0);

        // Values at their reading defaults (trim 1, all bands) are left out. Crossovers and slope
        // are therefore stored only for a band-limited slot, with the slope in dB so it reads back
        // through slopeForDecibels.
        if (slot.trim != 1.0f)
            e.setAttribute ("trim", (double) slot.trim);

        if (slot.presetName.isNotEmpty())
            e.setAttribute ("preset", slot.presetName);

        if (slot.bands != BandSplitter::allBands)
        {
            e.setAttribute ("bands", slot.bands);
            e.setAttribute ("xlo", (double) slot.xlo);
            e.setAttribute ("xhi", (double) slot.xhi);
            e.setAttribute ("slope", BandSplitter::decibelsForSlope (slot.slope));
        }

        // The PLUGIN element read earlier is copied back as it was, attributes and all; only a
        // slot without one gets a description freshly turned into XML.
        e.addChildElement (slot.pluginXml != nullptr ? new juce::XmlElement (*slot.pluginXml)
                                                     : slot.description.createXml().release());

        if (! slot.state.isEmpty())
            e.createNewChildElement (stateTag)->addTextElement (slot.state.toBase64Encoding());
    }

    // The characters the framework's base-64 encoder writes, in the order of their values.
    constexpr const char* base64Characters = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
}

ChainStateReading readChainState (const juce::XmlElement& root)
{
    ChainStateReading reading;

    // Any other root gives the default-built reading, with nothing taken from this element.
    if (! hasTag (root, rootTag))
        return reading;

    ChainState chain;
    // -1 when absent; writeChainState writes it only when it is zero or more.
    chain.expandedIndex = root.getIntAttribute ("expandedIndex", -1);

    for (auto* child : root.getChildIterator())
    {
        if (hasTag (*child, matchTag))
        {
            // An element without an "on" attribute reads as on. With no such element, matchOn
            // keeps ChainState's default, which writeChainState writes as on.
            chain.matchOn = child->getBoolAttribute ("on", true);
        }
        else if (hasTag (*child, slotTag))
        {
            SavedSlot slot;
            readSlotAttributes (*child, slot);

            if (readSlotChildren (*child, slot, reading.problems))
                chain.slots.push_back (std::move (slot));
        }
    }

    reading.chain = std::move (chain);
    return reading;
}

std::unique_ptr<juce::XmlElement> writeChainState (const ChainState& chain)
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    // readChainState does not read this attribute.
    root->setAttribute ("version", 1);

    if (chain.expandedIndex >= 0)
        root->setAttribute ("expandedIndex", chain.expandedIndex);

    root->createNewChildElement (matchTag)->setAttribute ("on", chain.matchOn.value_or (true) ? 1 : 0);

    for (auto& slot : chain.slots)
        writeSlot (*root, slot);

    return root;
}

bool decodeHostedState (const juce::String& text, juce::MemoryBlock& block)
{
    // Cleared first, so every early refusal leaves the block empty.
    block.reset();

    const std::string utf8 (text.toRawUTF8());
    const auto dot = utf8.find ('.');

    // The text must start with a decimal byte count of one to ten digits and a dot. Ten digits
    // always fit in the long long that stoll returns.
    if (dot == std::string::npos || dot == 0 || dot > 10
        || utf8.find_first_not_of ("0123456789") < dot)
        return false;

    std::string encoded (utf8, 0, dot + 1);
    encoded.reserve (utf8.size());

    for (auto i = dot + 1; i < utf8.size(); ++i)
    {
        const auto c = utf8[i];

        // Whitespace anywhere after the dot is dropped, so line-wrapped text still decodes.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;

        if (std::strchr (base64Characters, c) == nullptr)
            return false;

        encoded += c;
    }

    // Example: "3.abcd" gives bytes 3 and characters 4, and (3 * 8 + 5) / 6 = 4 matches. "3.abc"
    // is refused, as is any count above the largest int.
    const auto bytes = std::stoll (utf8.substr (0, dot));
    const auto characters = (long long) (encoded.size() - dot - 1);

    if (bytes > std::numeric_limits<int>::max() || (bytes * 8 + 5) / 6 != characters)
        return false;

    return block.fromBase64Encoding (encoded.c_str());
}

std::unique_ptr<juce::XmlElement> unwrapStateBlock (const void* data, int sizeInBytes, UnreadableReason* reason)
{
    constexpr juce::uint32 magic = 0x21324356;      // copyXmlToBinary's mark

    if (reason != nullptr)
        *reason = UnreadableReason::none;

    // A block needs more than its 8 header bytes: the mark, then a little-endian length at offset
    // 4.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    // A length beyond the block is cut to what the block holds. For example, sizeInBytes 100 with
    // a length of 200 reads 92 bytes of text.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8,
                                              (int) juce::jmin ((juce::int64) sizeInBytes - 8, length));
    auto document = parseXmlWithDepthLimit (text, maxUserXmlDepth, reason);

    // Text that is simply no XML is no refusal: a host may hand over anything.
    if (reason != nullptr && *reason == UnreadableReason::notXml)
        *reason = UnreadableReason::none;

    return document;
}
}
