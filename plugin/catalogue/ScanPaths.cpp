/*
 * Parses and formats the text of a scan-paths file. Each trimmed line is blank, a '#' comment, the
 * defaults switch, or a folder. A folder is tidied and kept only if it is absolute, and repeats
 * are dropped ignoring case, keeping the first spelling. foldersWalked and
 * describeFoldersNotWalked cap the extra folders at maxScanFolders. formatScanPaths writes a
 * record back in a form parseScanPaths reads again.
 */
#include "catalogue/ScanPaths.h"

#include <unordered_set>

namespace tesk::scan
{
namespace
{
    // The switch may be typed with blanks anywhere and in any case: "Defaults = OFF".
    juce::String withoutBlanks (const juce::String& line)
    {
        // Only spaces and tabs are removed, so "defaults = off" matches but other blank characters
        // do not.
        return line.removeCharacters (" \t");
    }
}

Folders parseScanPaths (const juce::String& text)
{
    // CR LF and a lone CR become LF first, so files from any system split into the same lines.
    return parseScanPathLines (juce::StringArray::fromLines (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n')));
}

Folders parseScanPathLines (const juce::StringArray& lines)
{
    Folders result;

    for (auto line : lines)
    {
        line = line.trim();

        // Checked after trimming, so "  # note" is a comment too.
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        const auto compact = withoutBlanks (line);

        // The last switch in the file wins: "defaults=off" followed by "defaults=on" leaves the
        // defaults on.
        if (compact.equalsIgnoreCase ("defaults=off"))
        {
            result.useDefaults = false;
            continue;
        }

        if (compact.equalsIgnoreCase ("defaults=on"))
        {
            result.useDefaults = true;
            continue;
        }

        // A line that is not absolute after tidying, such as "vst3" or "./x", is dropped without a
        // log.
        if (const auto folder = tidyFolder (line); juce::File::isAbsolutePath (folder))
            result.folders.add (folder);
    }

    // Runs after every line is in, so the first spelling of a folder is the one kept.
    result.folders = withoutRepeatsIgnoringCase (result.folders);
    return result;
}

juce::StringArray withoutRepeatsIgnoringCase (const juce::StringArray& folders)
{
    juce::StringArray kept;
    std::unordered_set<juce::String> seen;

    // Upper case is what the framework's case-blind comparison compares.
    for (const auto& folder : folders)
        if (seen.insert (folder.toUpperCase()).second)
            kept.add (folder);

    return kept;
}

juce::StringArray foldersWalked (const juce::StringArray& folders)
{
    juce::StringArray walked;

    // Keeps the first maxScanFolders entries in their order, or all of them when there are fewer.
    for (int i = 0; i < juce::jmin (maxScanFolders, folders.size()); ++i)
        walked.add (folders[i]);

    return walked;
}

juce::String describeFoldersNotWalked (const juce::StringArray& folders)
{
    constexpr int namedAtMost = 20;
    // Worked example: with 25 folders more than the limit, 20 are named and the line ends " and 5
    // more".
    const auto notWalked = folders.size() - maxScanFolders;

    if (notWalked <= 0)
        return {};

    juce::StringArray named;

    for (int i = maxScanFolders; i < juce::jmin (maxScanFolders + namedAtMost, folders.size()); ++i)
        named.add (folders[i]);

    auto line = "scan: only the first " + juce::String (maxScanFolders) + " extra folders are walked - kept but not walked "
              + juce::String (notWalked) + ": " + named.joinIntoString (" | ");

    if (notWalked > namedAtMost)
        line << " and " << (notWalked - namedAtMost) << " more";

    return line;
}

juce::String tidyFolder (juce::String path)
{
    path = path.trim().unquoted().trim();

    // Measured on the UTF-8 bytes and cut once (the separators are ASCII): a line ending in
    // a million slashes must not cost a million copies.
    const auto* bytes = path.toRawUTF8();
    const auto length = path.getNumBytesAsUTF8();
    auto end = length;

    // At least two bytes always stay, so "/" survives, and a separator right after ':' is kept.
    // "/a/b//" becomes "/a/b", while "C:\" stays as it is.
    while (end >= 2 && (bytes[end - 1] == '/' || bytes[end - 1] == '\\') && bytes[end - 2] != ':')
        --end;

    // A path with nothing to cut is returned as it stands, with no copy made.
    return end == length ? path : juce::String::fromUTF8 (bytes, (int) end);
}

juce::String formatScanPaths (const Folders& folders)
{
    juce::String text;
    text << "# Tesk - where to look for plug-ins.\n"
         << "#\n"
         << "# One absolute folder path per line. Lines starting with '#' are ignored.\n"
         << "# 'defaults=off' stops the standard VST3 folders being walked as well.\n"
         << "#\n"
         << "# Edited by the gear in the plug-in's own window; safe to edit by hand.\n"
         << "\n";

    // "defaults=on" is never written, since parsing leaves the defaults on when no switch appears.
    if (! folders.useDefaults)
        text << "defaults=off\n\n";

    // Every folder is written, including those past the walked limit, so saving loses none of
    // them.
    for (const auto& folder : folders.folders)
        text << folder << "\n";

    return text;
}
}
