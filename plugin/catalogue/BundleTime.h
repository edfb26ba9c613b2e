#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** The modification time the catalogue keeps for a bundle, in ms since 1970: the later of the
    bundle's own time and its module's ("Contents/<machine>-linux/<name>.so"). Package managers
    replace the module inside an unchanged bundle folder, so the folder's time alone would
    keep an updated plug-in's old types. 0 when nothing exists at the path. Any thread. */
juce::int64 bundleModificationTime (const juce::String& bundlePath);

/** A bundle's two times, ms since 1970: the bundle folder's own, and the time the catalogue
    keeps (bundleModificationTime). Another product of the maker may have stored either. */
struct BundleTimes
{
    juce::int64 folder = 0;
    juce::int64 combined = 0;
};

/** Both times of the bundle at the path; zeros when nothing exists there. Any thread. */
BundleTimes bundleTimes (const juce::String& bundlePath);

/** The module file inside a bundle folder, as the VST3 host looks for it on this machine. */
juce::File bundleModuleFile (const juce::File& bundle);
}
