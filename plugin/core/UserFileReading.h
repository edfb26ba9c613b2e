#pragma once

#include <juce_core/juce_core.h>

namespace tesk
{
/** Why a per-user file could not be read; `none` when it was. */
enum class UnreadableReason
{
    none,
    missing,        ///< there is no such file
    notRegular,     ///< a folder, a FIFO, a device or a socket (or a link to one)
    tooLarge,       ///< larger than the limit given for its kind
    cannotOpen,     ///< the system refused to open or read it
    tooDeep,        ///< XML nested deeper than any file the program writes
    hasDoctype      ///< XML with a document type declaration, which the program never writes
};

/** A short text for the log: "is not a regular file", "is larger than 16 MiB", ... */
juce::String describe (UnreadableReason reason, juce::int64 limitBytes = 0);

/** The whole content of a per-user file, read only when it is a regular file (a link is
    followed, but only to a regular file) of at most maxBytes. Never blocks on a FIFO or a
    device and never reads past the limit, whatever the file claims. Any thread. */
struct FileBytes
{
    UnreadableReason reason = UnreadableReason::missing;
    juce::MemoryBlock data;

    bool ok() const noexcept    { return reason == UnreadableReason::none; }
};

FileBytes readRegularFile (const juce::File& file, juce::int64 maxBytes);

/** The same, decoded as text (UTF-8, or UTF-16 with its byte-order mark). */
struct FileText
{
    UnreadableReason reason = UnreadableReason::missing;
    juce::String text;

    bool ok() const noexcept    { return reason == UnreadableReason::none; }
};

FileText readTextFile (const juce::File& file, juce::int64 maxBytes);

/** The deepest element nesting of an XML text, found without building it (comments, CDATA,
    processing instructions, declarations and quoted attribute values are skipped). Stops
    counting once maxDepth is passed and returns maxDepth + 1. Pure. */
int xmlNestingDepth (const juce::String& text, int maxDepth);

/** Whether the text holds a document type declaration ("<!DOCTYPE" outside comments and
    CDATA). Pure. */
bool xmlHasDoctype (const juce::String& text);

/** The framework's XML reader recurses once per nesting level, so a hand-made file nested a
    few hundred thousand levels deep would overflow the stack, and it expands entities that a
    document type declaration defines (nested ones multiply) and may read files it names: this
    refuses anything deeper than maxDepth, and any declaration, before the reader sees it.
    Returns nullptr for text that is not XML or was refused, with `reason` set to `tooDeep` or
    `hasDoctype` when that was the cause. Pure. */
std::unique_ptr<juce::XmlElement> parseXmlWithDepthLimit (const juce::String& text, int maxDepth,
                                                          UnreadableReason* reason = nullptr);

/** How deep any XML document the program writes or reads may nest. Ours nest at most four
    levels; the framework's plug-in descriptions add a few more. */
constexpr int maxUserXmlDepth = 64;
}
