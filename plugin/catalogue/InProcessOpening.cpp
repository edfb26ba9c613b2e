/*
 * Opens a bundle inside this process to list its plug-in types, guarded by the in-flight marker:
 * it is written before the bundle's code runs and removed after, so only a crash leaves it for the
 * next start to find. A throw records a strike and gives no result; a normal return clears the
 * bundle's strike and copies the found descriptions out of the owned array.
 */
#include "catalogue/InProcessOpening.h"
#include "catalogue/InFlightMarker.h"
#include "catalogue/Quarantine.h"
#include "core/Log.h"
#include "core/UserFiles.h"

namespace tesk::scan
{
namespace
{
    const StrikeMessages& thrownStrikeMessages()
    {
        static const StrikeMessages messages {
            [] (const juce::String& path)
            {
                return "scan: QUARANTINED \"" + path + "\" - the second time opening it in this process threw. "
                       "It will not be enumerated again. Delete its line from "
                     + quarantineFile().getFullPathName() + " to retry it.";
            },
            [] (const juce::String& path)
            {
                return "scan: opening \"" + path + "\" in this process threw. Noted, not blocked. "
                       "Once more and it is quarantined.";
            }
        };

        return messages;
    }

    // The bundle's own code runs in here; whatever it throws stops at this frame.
    bool findTypes (const juce::String& bundlePath, juce::OwnedArray<juce::PluginDescription>& found)
    {
        try
        {
            juce::VST3PluginFormat format;
            format.findAllTypesForFile (found, bundlePath);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }
}

std::optional<juce::Array<juce::PluginDescription>> openBundleInThisProcess (const juce::String& bundlePath)
{
    writeInFlightMarker (bundlePath);

    juce::OwnedArray<juce::PluginDescription> found;
    const auto returned = findTypes (bundlePath, found);

    // The marker goes in both outcomes, before any strike is recorded, since the process survived
    // the opening.
    removeInFlightMarker();

    if (! returned)
    {
        strikeBundle (bundlePath, thrownStrikeMessages());
        return std::nullopt;
    }

    forgetStrike (bundlePath);

    teskLog ("scan: loaded " + juce::File::createFileWithoutCheckingPath (bundlePath).getFileName() + " -> "
             + juce::String (found.size()) + " type(s)");

    juce::Array<juce::PluginDescription> types;

    // Copies each description, because the OwnedArray deletes its objects when this function
    // returns.
    for (auto* type : found)
        types.add (*type);

    return types;
}
}
