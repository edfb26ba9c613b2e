#pragma once

#include <juce_core/juce_core.h>

/** Whether a bundle path names one of this product's own bundles ("Tesk.vst3",
    "Quillow.vst3"), so the product never hosts itself. Back-slashes read as slashes, case is
    ignored; the path matches when it holds "/" followed by a bundle name, or ends with one. */
bool isSelfBundle (const juce::String& path);
