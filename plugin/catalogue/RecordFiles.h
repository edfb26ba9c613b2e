#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** "scan-quarantine.txt" and "scan-strikes.txt" in the per-user folder. */
juce::File quarantineFile();
juce::File strikesFile();

/** The largest record file read: some hundred thousand bundle paths. */
constexpr juce::int64 maxRecordFileBytes = 16 * 1024 * 1024;

/** What a record file held, as far as it could be read (LockedQuarantineRecords::readRecordLines,
    none when it is missing), read so that whatever it held is never lost:
    - one that cannot be read as a whole (a folder, a FIFO, a link to a device, larger than
      maxRecordFileBytes) is set aside under a name of its own and reads as empty, so the
      next write starts a fresh one;
    - one with lines that are no text (a NUL byte, bytes that are no UTF-8) is copied aside
      and rewritten with its readable lines, which all count, the ones after a damaged line
      included;
    - one that could not be opened just now, or set aside or copied, is left alone and must
      not be rewritten from what was read.
    Each case is logged naming the file.
*/
struct RecordLines
{
    /** Any line break; empty and blank lines dropped; each line otherwise as it stands. */
    juce::StringArray lines;

    /** Whether writing the file from these lines loses nothing it held. */
    bool mayRewrite = true;
};

/** Replaces a record file with the lines, each ending in CR LF (a line appended by hand then
    never merges with the last one). Logs and returns false when it could not be written.
    Any thread. */
bool writeRecordLines (const juce::File& file, const juce::StringArray& lines);
}
