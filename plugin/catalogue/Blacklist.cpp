/*
 * A bundle is refused when it is quarantined, or when its file name starts, ignoring case, with
 * one of several fixed name prefixes.
 */
#include "catalogue/Quarantine.h"

namespace tesk::scan
{
namespace
{
    // Outside parties' instruments that hang while they are opened for their types.
    const juce::StringArray& licensedInstrumentBundles()
    {
        static const juce::StringArray prefixes { "Groove Agent", "HALion", "Retrologue", "Padshop", "Backbone" };
        return prefixes;
    }
}

bool isBlacklistedBundle (const juce::String& bundlePath)
{
    if (isQuarantinedBundle (bundlePath))
        return true;

    // Only the last path component is matched, so a prefix in a folder name along the path never
    // counts.
    const auto name = juce::File::createFileWithoutCheckingPath (bundlePath).getFileName();

    if (name.startsWithIgnoreCase ("WaveShell"))
        return true;

    for (const auto& prefix : licensedInstrumentBundles())
        if (name.startsWithIgnoreCase (prefix))
            return true;

    return false;
}
}
