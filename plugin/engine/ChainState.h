#pragma once

#include "core/UserFileReading.h"
#include "engine/BandSplitter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

/*  The saved-state document of the chain, as plain data and as XML.

    The document is the host's state block (wrapped as copyXmlToBinary wraps it) and the content
    of every chain preset file:

        <TESK_STATE version="1" expandedIndex="0">
          <LEVEL_MATCH on="1"/>
          <SLOT bypassed="0" trim="0.5" preset="Warm" bands="3" xlo="200.0" xhi="2000.0" slope="24">
            <PLUGIN .../>                       (the framework's plug-in description)
            <HOSTED_STATE>12.x...</HOSTED_STATE> (the plug-in's own state, the framework's base-64)
          </SLOT>
        </TESK_STATE>

    Everything here is pure: reading clamps and filters what a host, a preset file or a hand
    edit may hold, writing lays the document out attribute by attribute in a fixed order.
*/
namespace tesk
{
/** One saved slot. */
struct SavedSlot
{
    juce::PluginDescription description;

    /** The PLUGIN element exactly as it was read. A slot whose plug-in was never installed is
        written back with this element unchanged; when it is null, the element is written from
        `description`. */
    std::shared_ptr<const juce::XmlElement> pluginXml;

    juce::MemoryBlock state;        // the plug-in's own state; empty when there is none
    juce::String presetName;
    float trim = 1.0f;              // linear, 0.001 to 1000
    bool bypassed = false;
    float xlo = 200.0f, xhi = 2000.0f;
    int bands = BandSplitter::allBands;
    int slope = BandSplitter::slope24dB;
};

/** The whole saved chain. */
struct ChainState
{
    /** The chain level match switch; when a document has no LEVEL_MATCH, the switch is left
        as it is. Written as on when absent. */
    std::optional<bool> matchOn;

    /** Position of the expanded slot among `slots`, -1 for none. */
    int expandedIndex = -1;

    std::vector<SavedSlot> slots;
};

/** What reading a document gave. */
struct ChainStateReading
{
    /** No value when the root is not TESK_STATE: then the document is to be ignored whole. */
    std::optional<ChainState> chain;

    /** Lines for the log about what was read but could not be used (a damaged plug-in state). */
    juce::StringArray problems;
};

/** Reads a document: element names ignoring case, attributes by their exact names, values out
    of range clamped, numbers that are not finite read as 0 before clamping. A SLOT without an
    acceptable PLUGIN (none, one without a file, one of this product's own) is dropped. */
ChainStateReading readChainState (const juce::XmlElement& root);

/** Writes the document in its fixed order: root attributes, LEVEL_MATCH, then one SLOT per
    saved slot with its attributes, PLUGIN and, when the state is not empty, HOSTED_STATE. */
std::unique_ptr<juce::XmlElement> writeChainState (const ChainState& chain);

/** Decodes the framework's base-64 text of a memory block ("<byte count>.<characters>").
    The framework's own reader allocates whatever byte count the text starts with, so the text
    is checked first: the count must be exactly what the characters hold and every character
    one the encoder writes (blanks and line breaks are ignored). Returns false, leaving the
    block empty, for any other text. */
bool decodeHostedState (const juce::String& text, juce::MemoryBlock& block);

/** The document inside a state block wrapped as copyXmlToBinary wraps it. The block's own
    length field is not trusted beyond the block, and the text is refused when it nests deeper
    than maxUserXmlDepth or declares a document type, before the framework's reader (which
    recurses once per level) sees it; `reason` then says so. Returns nullptr for anything that
    does not unwrap to XML. */
std::unique_ptr<juce::XmlElement> unwrapStateBlock (const void* data, int sizeInBytes,
                                                    UnreadableReason* reason = nullptr);
}
