/*
 * Names the two record files beside the plug-in cache and reads and writes them line by line. A
 * read always reports whether the file may be rewritten from what came back, so a later write
 * never drops what the file held. A missing file reads as empty and may be written. One that could
 * not be read whole may be written only if it was set aside. Damaged lines are copied aside and
 * the file is rewritten with its readable ones.
 */
#include "catalogue/RecordFiles.h"
#include "catalogue/Quarantine.h"
#include "core/Log.h"
#include "core/UserFileReading.h"
#include "core/UserFiles.h"
#include "core/UserFileWriting.h"

namespace tesk::scan
{
juce::File quarantineFile()      { return pluginCacheFile().getSiblingFile ("scan-quarantine.txt"); }
juce::File strikesFile()         { return pluginCacheFile().getSiblingFile ("scan-strikes.txt"); }

RecordLines LockedQuarantineRecords::readRecordLines (const juce::File& file)
{
    const auto bytes = tesk::readRegularFile (file, maxRecordFileBytes);

    if (bytes.reason == tesk::UnreadableReason::missing)
        return {};

    if (! bytes.ok())
    {
        const auto willPass = bytes.reason == tesk::UnreadableReason::cannotOpen;
        const auto setAside = tesk::refuseUserFile (file, bytes.reason, maxRecordFileBytes, "scan: ",
                                                    willPass ? "read as empty for now" : "a fresh one is started");
        // Whether refuseUserFile managed to set the file aside decides whether it may now be
        // replaced.
        return { {}, setAside };
    }

    auto read = tesk::splitTextLines (bytes.data.getData(), bytes.data.getSize());

    if (read.damagedLines == 0)
        return { read.lines, true };

    const auto copy = tesk::copyAsideDamagedFile (file, bytes.data);
    const auto line = "scan: " + file.getFullPathName() + " holds " + juce::String (read.damagedLines)
                    + " line(s) that are not text - ";

    if (copy == juce::File())
    {
        teskLog (line + "read its other " + juce::String (read.lines.size()) + " line(s) and left it as it is");
        // No copy could be kept, so the readable lines are still used but the file must stay as it
        // is.
        return { read.lines, false };
    }

    teskLog (line + "kept a copy as " + copy.getFileName() + " and rewrote it with its "
             + juce::String (read.lines.size()) + " readable line(s)");
    // The write's result is not checked; a failure has already been logged by writeRecordLines.
    writeRecordLines (file, read.lines);
    return { read.lines, true };
}

bool writeRecordLines (const juce::File& file, const juce::StringArray& lines)
{
    juce::String text;

    // An empty list gives empty text, which still replaces the file.
    for (const auto& line : lines)
        text << line << "\n";

    return tesk::replaceUserFileWithText (file, text, "\r\n", "scan: FAILED to write ");
}
}
