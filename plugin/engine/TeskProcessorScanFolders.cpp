// The user's scan folders: reading them for the page, replacing them, walking them again.

#include "engine/TeskProcessor.h"
#include "core/Log.h"
#include "core/UserFiles.h"
#include "core/UserFileWriting.h"
#include "catalogue/CandidateBundles.h"
#include "catalogue/ScanFolders.h"

namespace
{
    // One path per line in "scan-paths.txt": a line break inside a name would turn the rest
    // into a folder of its own the next time the file is read.
    bool holdsControlCharacter (const juce::String& path)
    {
        for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return true;

        return false;
    }

    // The path with its control characters spelt out, so the log line stays one line.
    juce::String printable (const juce::String& path)
    {
        juce::String shown;

        for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c < 0x20 || c == 0x7f)
                shown << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
            else
                shown << juce::String::charToString (c);
        }

        return shown;
    }

    juce::StringArray acceptedFolders (const juce::StringArray& given)
    {
        juce::StringArray accepted;

        for (const auto& path : given)
        {
            const auto folder = tesk::scan::tidyFolder (path);

            if (holdsControlCharacter (folder))
            {
                teskLog ("scan: folder refused, its name holds a control character: \"" + printable (folder) + "\"");
                continue;
            }

            if (juce::File::isAbsolutePath (folder))
                accepted.add (folder);
        }

        accepted = tesk::scan::withoutRepeatsIgnoringCase (accepted);

        // Every folder is kept and written back; only the walk stops at the cap.
        if (const auto line = tesk::scan::describeFoldersNotWalked (accepted); line.isNotEmpty())
            teskLog (line);

        return accepted;
    }
}

TeskProcessor::ScanFolders TeskProcessor::getScanFolders() const
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto folders = tesk::scan::currentScanFolders();

    ScanFolders result;
    result.standard = tesk::scan::standardScanFolders();
    result.extra = folders.folders;
    result.useStandard = folders.useDefaults;
    result.missing = tesk::scan::missingScanFolders();
    return result;
}

void TeskProcessor::setScanFolders (const juce::StringArray& extra, bool useStandard)
{
    TESK_ASSERT_MESSAGE_THREAD;

    tesk::scan::Folders folders;
    folders.folders = acceptedFolders (extra);
    folders.useDefaults = useStandard;
    tesk::scan::replaceScanFolders (folders);

    const auto file = tesk::scan::scanPathsFile();
    file.getParentDirectory().createDirectory();

    tesk::replaceUserFileWithText (file, tesk::scan::formatScanPaths (folders), "\r\n", "scan: FAILED to write ");

    tesk::scan::clearCandidateBundles();

    juce::String line ("scan: folders set - standard folders ");
    line << (useStandard ? "on" : "off") << ", " << folders.folders.size() << " added";

    if (! folders.folders.isEmpty())
        line << ": " << folders.folders.joinIntoString (" | ");

    teskLog (line);
    dropPrefetchedPick ("the scan folders changed");

    // A chain already running picks up the new candidates at its next batch.
    requestPluginList();
}

void TeskProcessor::rescanFolders()
{
    TESK_ASSERT_MESSAGE_THREAD;

    tesk::scan::clearCandidateBundles();
    teskLog ("scan: re-walking the folders on request");
    dropPrefetchedPick ("the folders are walked again");
    requestPluginList();
}
