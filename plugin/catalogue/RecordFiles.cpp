#include "catalogue/RecordFiles.h"
#include "core/UserFiles.h"

namespace tesk::scan
{
juce::File quarantineFile()      { return pluginCacheFile().getSiblingFile ("scan-quarantine.txt"); }
juce::File strikesFile()         { return pluginCacheFile().getSiblingFile ("scan-strikes.txt"); }

juce::StringArray splitRecordLines (const juce::String& text)
{
    juce::StringArray lines;
    lines.addTokens (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'), "\n", {});

    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isEmpty())
            lines.remove (i);

    return lines;
}

juce::StringArray readRecordLines (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    return splitRecordLines (file.loadFileAsString());
}

bool writeRecordLines (const juce::File& file, const juce::StringArray& lines)
{
    return file.replaceWithText (lines.joinIntoString ("\n"), false, false, "\r\n");
}
}
