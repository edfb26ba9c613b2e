#pragma once

#include "catalogue/HelperProgram.h"
#include "catalogue/ScanFolders.h"
#include "support/TestSupport.h"

/*  Setting the catalogue up for the processor's list and folder tests: never the machine's
    own plug-in folders, and bundles opened either in real helper processes or in this one.
*/
namespace tesk::test
{
/** The helper program, built beside the standalone application. */
inline juce::File scannerProgram()
{
    return juce::File (TESK_SCANNER_PATH);
}

/** No standard folders, and bundles opened by `helpers` helper processes (0: in this process).
    Call before anything of the catalogue runs. */
inline void setUpCatalogue (int helpers)
{
    tesk::scan::setStandardScanFoldersForTesting ({});
    tesk::scan::setHelperExecutableForTesting (helpers > 0 ? scannerProgram() : juce::File());
    tesk::scan::setHelperCountForTesting (juce::jmax (1, helpers));
}

/** How many log lines read exactly this. */
inline int countLines (const LogCapture& log, const juce::String& message)
{
    int count = 0;

    for (const auto& line : log.messages())
        if (line == message)
            ++count;

    return count;
}

/** How many log lines start with this text. */
inline int countLinesStarting (const LogCapture& log, const juce::String& start)
{
    int count = 0;

    for (const auto& line : log.messages())
        if (line.startsWith (start))
            ++count;

    return count;
}

/** Runs the message loop until the log holds `count` lines that start with the text. */
inline bool waitForLines (const LogCapture& log, const juce::String& start, int count = 1, int timeoutMs = 60000)
{
    return runMessageLoopUntil ([&] { return countLinesStarting (log, start) >= count; }, timeoutMs);
}
}
