#include "catalogue/ScanPaths.h"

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
    Folders result;

    const auto lines = juce::StringArray::fromLines (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'));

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

        const auto folder = tidyFolder (line);

        if (juce::File::isAbsolutePath (folder) && ! result.folders.contains (folder, true))
            result.folders.add (folder);
    }

    return result;
}

juce::String tidyFolder (juce::String path)
{
    path = path.trim().unquoted().trim();

    while (path.length() >= 2
           && (path.endsWithChar ('/') || path.endsWithChar ('\\'))
           && ! path.endsWith (":\\") && ! path.endsWith (":/"))
        path = path.dropLastCharacters (1);

    return path;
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
