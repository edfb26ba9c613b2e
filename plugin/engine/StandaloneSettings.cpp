/*
 * Checks the standalone wrapper's settings file before the wrapper reads it. It finds the file
 * with the wrapper's own properties options and reads the text with a size cap. It then parses the
 * text with a depth limit and checks each stored value that looks like XML. The processor state is
 * decoded from base64 first and checked the same way. Any refusal sets the file aside through
 * refuseUserFile with the reason found.
 */
#include "engine/StandaloneSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

namespace tesk
{
namespace
{
    // The wrapper stores XML values as text of their own and the processor's state as the
    // framework's XML-in-binary block; both are parsed again when they are read.
    UnreadableReason checkEmbeddedXml (const juce::String& text)
    {
        // The depth is measured only up to the limit; anything beyond it is refused.
        if (xmlNestingDepth (text, maxUserXmlDepth) > maxUserXmlDepth)
            return UnreadableReason::tooDeep;

        return xmlHasDoctype (text) ? UnreadableReason::hasDoctype : UnreadableReason::none;
    }

    juce::String stateXmlText (const juce::String& base64)
    {
        constexpr juce::uint32 xmlInBinaryMagic = 0x21324356;   // "VC2!"
        juce::MemoryBlock block;

        // The block needs more than 8 bytes: a 4-byte marker, a 4-byte little-endian length, then
        // the text. Anything else yields empty text.
        if (! block.fromBase64Encoding (base64) || block.getSize() <= 8
            || juce::ByteOrder::littleEndianInt (block.getData()) != xmlInBinaryMagic)
            return {};

        const auto* data = static_cast<const char*> (block.getData());
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (data + 4);
        // The length field is capped by the bytes actually present. A 20-byte block claiming 100
        // bytes yields 12.
        return juce::String::fromUTF8 (data + 8, (int) juce::jmin (block.getSize() - 8, length));
    }
}

juce::File standaloneSettingsFile (const juce::String& applicationName)
{
    // The same options the wrapper's application gives its properties file.
    juce::PropertiesFile::Options options;
    options.applicationName     = applicationName;
    options.filenameSuffix      = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    // On Linux and BSD the file lies under "~/.config", as the wrapper keeps it.
    options.folderName          = "~/.config";
   #endif
    return options.getDefaultFile();
}

UnreadableReason checkStandaloneSettingsText (const juce::String& text)
{
    auto reason = UnreadableReason::none;
    // When parsing fails, reason holds why, and that reason is returned.
    const auto root = parseXmlWithDepthLimit (text, maxUserXmlDepth, &reason);

    if (root == nullptr)
        return reason;

    for (auto* value : root->getChildIterator())
    {
        const auto stored = value->getStringAttribute ("val");

        // Only values whose text starts with '<' after leading whitespace count as embedded XML.
        if (stored.trimStart().startsWithChar ('<'))
            if (const auto embedded = checkEmbeddedXml (stored); embedded != UnreadableReason::none)
                return embedded;

        // The filterState value holds base64, not XML text, so it is decoded before it is checked.
        if (value->getStringAttribute ("name") == "filterState")
            if (const auto state = checkEmbeddedXml (stateXmlText (stored)); state != UnreadableReason::none)
                return state;
    }

    return UnreadableReason::none;
}

void setAsideUnsafeStandaloneSettings (const juce::File& settingsFile)
{
    const auto text = readTextFile (settingsFile, maxStandaloneSettingsBytes);

    // A missing file is not set aside.
    if (text.reason == UnreadableReason::missing)
        return;

    // A failed read, such as a file that is too large or not a regular file, is refused with the
    // read's own reason.
    const auto reason = text.ok() ? checkStandaloneSettingsText (text.text) : text.reason;

    if (reason != UnreadableReason::none)
        refuseUserFile (settingsFile, reason, maxStandaloneSettingsBytes, "tesk: ",
                        "starting with the default audio settings and an empty chain");
}
}
