#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** The folders walked for VST3 bundles now: the standard ones (unless switched off) and the
    extra ones of "scan-paths.txt". */
juce::StringArray currentScanRoots();
}
