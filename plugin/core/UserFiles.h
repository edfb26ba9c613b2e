#pragma once

#include <juce_core/juce_core.h>

namespace tesk
{
/** The per-user folder "MOLV Tesk" inside the user's application data folder
    (~/.config on Linux). Nothing here creates it. */
juce::File userFolder();
}

/** The enumeration cache file "plugin-cache.xml" in the per-user folder; every other file of
    the program lives beside it. Creates nothing. */
juce::File pluginCacheFile();
