/*
 * Finds the user's application data folder and the plugin cache file in it, and tells whether a
 * path names one of the wrapper bundles.
 */
#include "engine/UserFiles.h"

namespace tesk
{
juce::File userFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("MOLV Tesk");
}
}

juce::File pluginCacheFile()
{
    return tesk::userFolder().getChildFile ("plugin-cache.xml");
}

bool isSelfBundle (const juce::String& path)
{
    static const juce::StringArray wrapperBundles { "Tesk.vst3", "Quillow.vst3" };

    // Backslashes become slashes so Windows paths match too; a bundle found after any slash also
    // matches files inside it.
    const auto normalised = path.replaceCharacter ('\\', '/');

    for (const auto& bundle : wrapperBundles)
        if (normalised.containsIgnoreCase ("/" + bundle) || normalised.endsWithIgnoreCase (bundle))
            return true;

    return false;
}
