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
    hasDoctype,     ///< XML with a document type declaration, which the program never writes
    notText,        ///< holds NUL bytes or bytes that are no UTF-8, as no file the program writes does
    notXml          ///< text that does not parse as an XML document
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

/** The same, decoded as text (UTF-8, or UTF-16 with its byte-order mark). Bytes that are no
    text (a NUL byte, or no valid UTF-8 in a file without a UTF-16 byte-order mark) make the
    file `notText`: the framework's strings end at a NUL and would silently drop the rest. */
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
    Returns nullptr for text that was refused or is not XML, with `reason` set to `tooDeep`,
    `hasDoctype` or `notXml`. Pure. */
std::unique_ptr<juce::XmlElement> parseXmlWithDepthLimit (const juce::String& text, int maxDepth,
                                                          UnreadableReason* reason = nullptr);

/** How deep any XML document the program writes or reads may nest. Ours nest at most four
    levels; the framework's plug-in descriptions add a few more. */
constexpr int maxUserXmlDepth = 64;

/** A per-user XML document read whole (readTextFile, then parseXmlWithDepthLimit with
    maxUserXmlDepth): its root, or none with the reason why (`missing` when there is no file). */
struct XmlFile
{
    UnreadableReason reason = UnreadableReason::missing;
    std::unique_ptr<juce::XmlElement> root;
};

XmlFile readXmlFile (const juce::File& file, juce::int64 maxBytes);

//==============================================================================
/** The lines of a text file read whole: split at LF, CR LF or a lone CR, empty and blank lines
    dropped, the rest as they stand. A line holding a NUL byte or bytes that are no UTF-8 is
    damaged: it is skipped and counted, and the lines after it are read as usual. */
struct TextLines
{
    juce::StringArray lines;
    int damagedLines = 0;
};

/** Splits raw bytes into lines as above. Pure. */
TextLines splitTextLines (const void* data, size_t size);

//==============================================================================
/** Moves a damaged per-user file (or whatever stands in its place: a folder, a FIFO, a link)
    out of the way under a name of its own, "<name>.damaged-<date>-<time>" beside it, so the
    program can write a fresh one without destroying what the old one held. Returns the new
    name, or a File() when the rename failed. A link is moved, never what it points to. */
juce::File setAsideDamagedFile (const juce::File& file);

/** What a reader does with one of the program's own files that it refused: one log line,
    logPrefix + the file's full path + " " + describe (reason) + " - " + consequence, and the
    file set aside (the line then adds "; kept aside as " and the new name) so a fresh one can
    be written without destroying it. A file that only could not be opened is left where it
    is: that may pass. Returns whether the file was set aside. Any thread. */
bool refuseUserFile (const juce::File& file, UnreadableReason reason, juce::int64 limitBytes,
                     const juce::String& logPrefix, const juce::String& consequence);

/** Keeps the bytes a damaged but partly readable file held under such a name, leaving the
    file itself in place to be rewritten. Returns the copy, or a File() when it could not be
    written. */
juce::File copyAsideDamagedFile (const juce::File& file, const juce::MemoryBlock& bytes);
}
