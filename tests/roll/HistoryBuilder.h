#pragma once

#include "roll/History.h"

namespace tesk::test
{
/** A roll history with exactly these lists, newest first, as a test's starting point. */
inline tesk::roll::History makeHistory (juce::StringArray plugins, juce::StringArray makers, juce::StringArray families)
{
    tesk::roll::History h;
    h.plugins = plugins;
    h.makers = makers;
    h.families = families;
    return h;
}
}
