#pragma once

#include <juce_core/juce_core.h>

namespace tesk
{
/** Replaces a per-user file as a whole, so that a full disk, a file size limit or a power cut
    never leaves it empty or cut short: the bytes go to a temporary file in the same folder,
    every write and the close are checked, the file is flushed to disk and only then renamed
    over the target (and the folder flushed, so the rename survives a power cut too).

    On any failure the old file stays as it was, the temporary file is removed, false is
    returned and one line is logged: logPrefix, the file's full path, what failed and why
    ("cache: FAILED to write /…/plugin-cache.xml - writing failed: No space left on device;
    the old file is kept"). The folder is not created here.

    A link in place of the file is replaced by the file, not followed. Any thread; two
    writers of the same file must be serialised by the caller (the last rename wins).
*/
bool replaceUserFile (const juce::File& file, const void* data, size_t numBytes, const juce::String& logPrefix);

/** The same for text, written as UTF-8 without a byte-order mark; with a lineEnding, every
    line break of the text (LF or CR LF) is written as that ("\r\n"), otherwise the text is
    written as it stands. */
bool replaceUserFileWithText (const juce::File& file, const juce::String& text, const char* lineEnding,
                              const juce::String& logPrefix);
}
