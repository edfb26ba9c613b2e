/*
 * Builds the per-user folder's path and the plug-in cache file's path inside it, creating nothing.
 */
#include "core/UserFiles.h"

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
