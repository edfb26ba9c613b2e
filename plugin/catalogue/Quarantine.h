#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** Whether a bundle must not be opened: quarantined, or blacklisted by name. */
bool isBlacklistedBundle (const juce::String& bundlePath);
}
