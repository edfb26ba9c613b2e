/*
 * Reads the program's per-user files within limits. readRegularFile checks the path with stat,
 * opens it without blocking, checks the opened descriptor again and reads at most maxBytes.
 * readTextFile then requires UTF-8 or a UTF-16 byte-order mark, and readXmlFile hands the text to
 * parseXmlWithDepthLimit, which scans the markup with walkMarkup for depth and declarations before
 * the framework parses it. Each stage passes on the first UnreadableReason it meets, and describe
 * turns that reason into log text. Refused files are logged and renamed aside by refuseUserFile,
 * or their bytes are copied aside, under an unused dated name.
 */
#include "core/UserFileReading.h"
#include "core/Log.h"
#include "core/UserFileWriting.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesk
{
namespace
{
    // Uses the largest unit that divides the size exactly: 16777216 gives "16 MiB", but 1536 gives
    // "1536 bytes".
    juce::String sizeText (juce::int64 bytes)
    {
        if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
            return juce::String (bytes / (1024 * 1024)) + " MiB";

        if (bytes >= 1024 && bytes % 1024 == 0)
            return juce::String (bytes / 1024) + " KiB";

        return juce::String (bytes) + " bytes";
    }

    // FF FE is the little-endian mark and FE FF the big-endian one; createStringFromData decodes
    // either.
    bool hasUtf16ByteOrderMark (const char* data, size_t size)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
        return size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
    }

    // No NUL byte and well-formed UTF-8 (no stray continuation bytes, no truncated or
    // overlong sequences, nothing beyond U+10FFFF).
    bool isUtf8Text (const char* data, size_t size)
    {
        const auto* p = reinterpret_cast<const juce::uint8*> (data);
        const auto* end = p + size;

        while (p < end)
        {
            const auto lead = *p++;

            // A NUL is refused even though it is valid UTF-8.
            if (lead == 0)
                return false;

            if (lead < 0x80)
                continue;

            int extra = 0;
            juce::uint32 value = 0;

            // The lead byte gives the sequence length: 110xxxxx, 1110xxxx and 11110xxx start two,
            // three and four bytes, while a continuation byte or F8 and above in lead position
            // fails.
            if ((lead & 0xe0) == 0xc0)       { extra = 1; value = lead & 0x1fu; }
            else if ((lead & 0xf0) == 0xe0)  { extra = 2; value = lead & 0x0fu; }
            else if ((lead & 0xf8) == 0xf0)  { extra = 3; value = lead & 0x07u; }
            else                             return false;

            // A sequence cut off by the end of the data.
            if (end - p < extra)
                return false;

            for (int i = 0; i < extra; ++i)
            {
                if ((p[i] & 0xc0) != 0x80)
                    return false;

                value = (value << 6) | (p[i] & 0x3fu);
            }

            p += extra;

            static constexpr juce::uint32 smallestOf[] = { 0, 0x80, 0x800, 0x10000 };

            // Overlong forms use more bytes than their value needs: C0 80 decodes to 0, which is
            // below 0x80, so it is refused. UTF-16 surrogate values D800 to DFFF are refused too.
            if (value < smallestOf[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;
        }

        return true;
    }

    // "<name>.damaged-<date>-<time>", with a number added when that is taken already.
    juce::File unusedAsideName (const juce::File& file)
    {
        // Stamped to the second, so two files set aside within one second get "-2", "-3" and so
        // on.
        const auto base = file.getFileName() + ".damaged-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
        auto aside = file.getSiblingFile (base);

        // A dangling link does not exist to exists(), which follows links, yet its name is still
        // taken.
        for (int n = 2; aside.exists() || aside.isSymbolicLink(); ++n)
            aside = file.getSiblingFile (base + "-" + juce::String (n));

        return aside;
    }

    /** A position in an XML text and the ways past the markup found there. */
    struct MarkupCursor
    {
        const char* p;
        const char* const end;

        bool startsWith (const char* prefix) const
        {
            const auto n = std::strlen (prefix);
            // The length check comes first, so memcmp never reads past end.
            return (size_t) (end - p) >= n && std::memcmp (p, prefix, n) == 0;
        }

        /** Moves past the first terminator from `from` on (to the end when there is none). */
        void skipPast (const char* from, const char* terminator)
        {
            const auto n = std::strlen (terminator);

            // The bound keeps each comparison within the text; an unterminated comment or section
            // moves p to end and so ends the walk.
            for (auto* q = from; (size_t) (end - q) >= n; ++q)
            {
                if (std::memcmp (q, terminator, n) == 0)
                {
                    p = q + n;
                    return;
                }
            }

            p = end;
        }

        /** Moves past a declaration, which may hold an internal subset in brackets with '>'
            inside. */
        void skipDeclaration()
        {
            // Counts brackets so that a '>' inside the internal subset is not taken as the end: in
            // "<!DOCTYPE a [<!ELEMENT a ANY>]>" the first '>' is skipped. Without a closing '>'
            // the loop leaves p at end.
            int brackets = 0;

            for (++p; p < end; ++p)
            {
                if (*p == '[')                      ++brackets;
                else if (*p == ']')                 --brackets;
                else if (*p == '>' && brackets <= 0) { ++p; return; }
            }
        }

        /** Moves past an element start, up to its '>' and skipping quoted attribute values;
            returns whether the element closes itself. */
        bool skipElementStart()
        {
            // A '>' inside a quoted attribute value does not end the element start.
            char quote = 0;

            for (++p; p < end; ++p)
            {
                if (quote != 0)
                {
                    if (*p == quote)
                        quote = 0;
                }
                else if (*p == '"' || *p == '\'')
                {
                    quote = *p;
                }
                else if (*p == '>')
                {
                    // p[-1] is at worst the '<' itself; "<br/>" is self-closing and "<br>" is not.
                    const auto selfClosing = p[-1] == '/';
                    ++p;
                    return selfClosing;
                }
            }

            // An unterminated element start counts as an open one.
            return false;
        }
    };

    // Walks the markup of an XML text, calling back for each element start and end. Markup
    // that cannot nest (comments, CDATA, processing instructions, declarations) is skipped;
    // text ends a walk that a callback stops by returning false.
    template <typename OnOpen, typename OnClose, typename OnDeclaration>
    void walkMarkup (const char* p, const char* end, OnOpen onOpen, OnClose onClose, OnDeclaration onDeclaration)
    {
        MarkupCursor at { p, end };

        while (at.p < end)
        {
            if (*at.p != '<')
            {
                ++at.p;
                continue;
            }

            // The longer "<!" forms are tested before the plain "<!" check, which would otherwise
            // take comments and CDATA for declarations.
            if (at.startsWith ("<!--"))                 { at.skipPast (at.p + 4, "-->"); continue; }
            if (at.startsWith ("<![CDATA["))            { at.skipPast (at.p + 9, "]]>"); continue; }
            if (at.startsWith ("<?"))                   { at.skipPast (at.p + 2, "?>");  continue; }

            if (at.startsWith ("<!"))
            {
                if (! onDeclaration())
                    return;

                at.skipDeclaration();
                continue;
            }

            if (at.startsWith ("</"))
            {
                at.skipPast (at.p + 2, ">");

                if (! onClose())
                    return;

                continue;
            }

            // onOpen runs only for elements that do not close themselves, so "<a/>" leaves the
            // depth unchanged.
            if (! at.skipElementStart() && ! onOpen())
                return;
        }
    }

    /** Why the file must not be opened, or none. Looked at before it is opened: opening a
        device can have effects of its own, and opening a FIFO for reading waits for a writer. */
    UnreadableReason refusalBeforeOpening (const char* path, juce::int64 maxBytes)
    {
        struct stat info {};

        // stat follows links; only a missing entry or a non-folder on the path counts as missing,
        // and any other failure, such as no permission, counts as cannotOpen.
        if (::stat (path, &info) != 0)
            return (errno == ENOENT || errno == ENOTDIR) ? UnreadableReason::missing : UnreadableReason::cannotOpen;

        if (! S_ISREG (info.st_mode))
            return UnreadableReason::notRegular;

        if ((juce::int64) info.st_size > maxBytes)
            return UnreadableReason::tooLarge;

        return UnreadableReason::none;
    }

    /** Reads the open file to its end, but never past the limit: the file may grow while it is
        read. On success the block holds exactly what was read. */
    UnreadableReason readToEnd (int fd, juce::int64 sizeHint, juce::int64 maxBytes, juce::MemoryBlock& data)
    {
        // The block is one byte larger than expected so that a file that has grown can be seen.
        // With a size hint of 100 and maxBytes of 1000, the block starts at 101 bytes and grows to
        // min(1001, 101 * 2 + 4096) = 1001 when filled; reading byte 1001 means the file is larger
        // than the limit.
        data.setSize ((size_t) juce::jmin (sizeHint, maxBytes) + 1);
        size_t total = 0;

        for (;;)
        {
            if (total == data.getSize())
            {
                // Stops reading once maxBytes + 1 bytes are in, which already proves the file too
                // large.
                if ((juce::int64) total > maxBytes)
                    break;

                data.setSize (juce::jmin ((size_t) maxBytes + 1, total * 2 + 4096));
            }

            const auto got = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
                return UnreadableReason::cannotOpen;

            if (got == 0)
                break;

            total += (size_t) got;
        }

        if ((juce::int64) total > maxBytes)
            return UnreadableReason::tooLarge;

        data.setSize (total);
        return UnreadableReason::none;
    }
}

juce::String describe (UnreadableReason reason, juce::int64 limitBytes)
{
    switch (reason)
    {
        case UnreadableReason::none:        return "was read";
        case UnreadableReason::missing:     return "does not exist";
        case UnreadableReason::notRegular:  return "is not a regular file";
        case UnreadableReason::tooLarge:    return "is larger than " + sizeText (limitBytes);
        case UnreadableReason::cannotOpen:  return "cannot be opened";
        case UnreadableReason::tooDeep:     return "is nested too deeply";
        case UnreadableReason::hasDoctype:  return "holds a document type declaration";
        case UnreadableReason::notText:     return "is not text";
        case UnreadableReason::notXml:      return "is not XML";
    }

    return "cannot be read";
}

FileBytes readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    FileBytes result;
    const auto path = file.getFullPathName();

    // An empty path keeps the default reason, missing.
    if (path.isEmpty())
        return result;

    result.reason = refusalBeforeOpening (path.toRawUTF8(), maxBytes);

    if (result.reason != UnreadableReason::none)
        return result;

    // O_NONBLOCK: should the path have become a FIFO since, the open still returns at once.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    // ENOENT here means the file vanished between the stat and the open.
    if (fd < 0)
    {
        result.reason = errno == ENOENT ? UnreadableReason::missing : UnreadableReason::cannotOpen;
        return result;
    }

    struct stat opened {};

    // The path may name another file by now than the one stat saw, so the opened descriptor is
    // checked again, and its own size becomes the first guess for the buffer.
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode))
        result.reason = UnreadableReason::notRegular;
    else
        result.reason = readToEnd (fd, (juce::int64) opened.st_size, maxBytes, result.data);

    ::close (fd);

    // A failed read never returns partial bytes.
    if (result.reason != UnreadableReason::none)
        result.data.reset();

    return result;
}

FileText readTextFile (const juce::File& file, juce::int64 maxBytes)
{
    auto bytes = readRegularFile (file, maxBytes);
    FileText result;
    result.reason = bytes.reason;

    if (! bytes.ok())
        return result;

    const auto* data = static_cast<const char*> (bytes.data.getData());
    const auto size = bytes.data.getSize();

    // The byte-order mark is looked at first, because UTF-16 text holds NUL bytes and would fail
    // the UTF-8 check.
    if (! hasUtf16ByteOrderMark (data, size) && ! isUtf8Text (data, size))
    {
        result.reason = UnreadableReason::notText;
        return result;
    }

    result.text = juce::String::createStringFromData (data, (int) size);
    return result;
}

XmlFile readXmlFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto text = readTextFile (file, maxBytes);
    XmlFile result;
    result.reason = text.reason;

    // The parser overwrites the reason with none, tooDeep, hasDoctype or notXml.
    if (text.ok())
        result.root = parseXmlWithDepthLimit (text.text, maxUserXmlDepth, &result.reason);

    return result;
}

TextLines splitTextLines (const void* data, size_t size)
{
    TextLines result;
    const auto* p = static_cast<const char*> (data);
    const auto* end = p + size;

    // Each pass takes one line and at most one line break: "a\r\n\r\nb" gives "a", then an empty
    // line that is dropped, then "b".
    while (p < end)
    {
        const auto* lineEnd = p;

        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;

        const auto length = (size_t) (lineEnd - p);

        if (isUtf8Text (p, length))
        {
            const auto line = juce::String::fromUTF8 (p, (int) length);

            if (line.trim().isNotEmpty())
                result.lines.add (line);
        }
        else
        {
            ++result.damagedLines;
        }

        // One line break: LF, CR LF or a lone CR.
        p = lineEnd;

        if (p < end && *p == '\r')
            ++p;

        // An LF right after a CR is taken with it, so CR LF counts as one break, while in "\n\n"
        // each LF ends a line of its own.
        if (p < end && *p == '\n' && (p == lineEnd || p[-1] == '\r'))
            ++p;
    }

    return result;
}

juce::File setAsideDamagedFile (const juce::File& file)
{
    const auto aside = unusedAsideName (file);

    // rename moves the directory entry itself, so a link is moved rather than its target.
    if (::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        return {};

    return aside;
}

bool refuseUserFile (const juce::File& file, UnreadableReason reason, juce::int64 limitBytes,
                     const juce::String& logPrefix, const juce::String& consequence)
{
    auto line = logPrefix + file.getFullPathName() + " " + describe (reason, limitBytes) + " - " + consequence;
    bool setAside = false;

    // Any other reason, missing included, tries the rename; a failed rename is noted in the line
    // and the line is still logged.
    if (reason != UnreadableReason::cannotOpen)
    {
        const auto aside = setAsideDamagedFile (file);
        setAside = aside != juce::File();
        line << (setAside ? "; kept aside as " + aside.getFileName() : juce::String ("; it could not be set aside"));
    }

    teskLog (line);
    return setAside;
}

juce::File copyAsideDamagedFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto aside = unusedAsideName (file);

    if (! replaceUserFile (aside, bytes.getData(), bytes.getSize(), "tesk: FAILED to keep a copy at "))
        return {};

    return aside;
}

// Open tags raise the depth and stop the walk once it passes maxDepth; closing tags lower it but
// never below zero, so stray closing tags cannot hide depth. With maxDepth 2, "<a><b><c>" stops at
// 3 and returns 3.
int xmlNestingDepth (const juce::String& text, int maxDepth)
{
    const auto* start = text.toRawUTF8();
    int depth = 0, deepest = 0;

    walkMarkup (start, start + std::strlen (start),
                [&] { deepest = juce::jmax (deepest, ++depth); return deepest <= maxDepth; },
                [&] { depth = juce::jmax (0, depth - 1); return true; },
                [] { return true; });

    return juce::jmin (deepest, maxDepth + 1);
}

bool xmlHasDoctype (const juce::String& text)
{
    const auto* start = text.toRawUTF8();
    bool found = false;

    // Any "<!" outside comments and CDATA stops the walk and counts as a declaration, not only
    // "<!DOCTYPE".
    walkMarkup (start, start + std::strlen (start),
                [] { return true; },
                [] { return true; },
                [&] { found = true; return false; });

    return found;
}

std::unique_ptr<juce::XmlElement> parseXmlWithDepthLimit (const juce::String& text, int maxDepth,
                                                          UnreadableReason* reason)
{
    auto refuse = [&] (UnreadableReason why) -> std::unique_ptr<juce::XmlElement>
    {
        if (reason != nullptr)
            *reason = why;

        return {};
    };

    // Depth is checked first, so text that is both too deep and declares a type reports tooDeep.
    if (xmlNestingDepth (text, maxDepth) > maxDepth)
        return refuse (UnreadableReason::tooDeep);

    if (xmlHasDoctype (text))
        return refuse (UnreadableReason::hasDoctype);

    if (reason != nullptr)
        *reason = UnreadableReason::none;

    // Parsed from text, never from the file: the reader then has no folder to look in for
    // anything a document might name.
    auto parsed = juce::parseXML (text);

    if (parsed == nullptr && reason != nullptr)
        *reason = UnreadableReason::notXml;

    return parsed;
}
}
