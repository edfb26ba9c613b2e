#include "catalogue/ScanPaths.h"

#include <unordered_set>

namespace tesk::scan
{
namespace
{
    // The switch may be typed with blanks anywhere and in any case: "Defaults = OFF".
    juce::String withoutBlanks (const juce::String& line)
    {
        return line.removeCharacters (" \t");
    }
}

Folders parseScanPaths (const juce::String& text)
{
    return parseScanPathLines (juce::StringArray::fromLines (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n')));
}

Folders parseScanPathLines (const juce::StringArray& lines)
{
    Folders result;

    for (auto line : lines)
    {
        line = line.trim();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        const auto compact = withoutBlanks (line);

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

        if (const auto folder = tidyFolder (line); juce::File::isAbsolutePath (folder))
            result.folders.add (folder);
    }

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

juce::StringArray dropFoldersBeyondCap (juce::StringArray& folders)
{
    juce::StringArray dropped;

    for (int i = maxScanFolders; i < folders.size(); ++i)
        dropped.add (folders[i]);

    if (! dropped.isEmpty())
        folders.removeRange (maxScanFolders, folders.size());

    return dropped;
}

juce::String describeDroppedFolders (const juce::StringArray& dropped)
{
    constexpr int namedAtMost = 20;
    juce::StringArray named;

    for (int i = 0; i < juce::jmin (namedAtMost, dropped.size()); ++i)
        named.add (dropped[i]);

    auto line = "scan: only the first " + juce::String (maxScanFolders) + " extra folders are walked - dropped "
              + juce::String (dropped.size()) + ": " + named.joinIntoString (" | ");

    if (dropped.size() > namedAtMost)
        line << " and " << (dropped.size() - namedAtMost) << " more";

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

    while (end >= 2 && (bytes[end - 1] == '/' || bytes[end - 1] == '\\') && bytes[end - 2] != ':')
        --end;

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

    if (! folders.useDefaults)
        text << "defaults=off\n\n";

    for (const auto& folder : folders.folders)
        text << folder << "\n";

    return text;
}
}
