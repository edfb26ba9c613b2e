#include "catalogue/InProcessOpening.h"
#include "catalogue/InFlightMarker.h"
#include "catalogue/Quarantine.h"
#include "core/Log.h"

namespace tesk::scan
{
juce::Array<juce::PluginDescription> openBundleInThisProcess (const juce::String& bundlePath)
{
    writeInFlightMarker (bundlePath);

    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, bundlePath);

    removeInFlightMarker();
    forgetStrike (bundlePath);

    teskLog ("scan: loaded " + juce::File::createFileWithoutCheckingPath (bundlePath).getFileName() + " -> "
             + juce::String (found.size()) + " type(s)");

    juce::Array<juce::PluginDescription> types;

    for (auto* type : found)
        types.add (*type);

    return types;
}
}
