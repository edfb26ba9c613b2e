/*
 * Opens a plug-in in this process with an in-flight marker naming its file for the length of the
 * call, and turns any exception the plug-in throws into an empty result with an error text.
 */
#include "engine/InProcessInstantiation.h"
#include "catalogue/InFlightMarker.h"
#include "core/ThreadRules.h"

namespace tesk
{
std::unique_ptr<juce::AudioPluginInstance> instantiateInThisProcess (juce::AudioPluginFormatManager& formats,
                                                                     const juce::PluginDescription& description,
                                                                     double rate, int block, juce::String& error)
{
    TESK_ASSERT_MESSAGE_THREAD;

    tesk::scan::writeInFlightMarker (description.fileOrIdentifier);
    // The guard removes the marker on every way out, the return and the catch alike, so only a
    // crash of the process leaves it behind.
    const juce::ScopeGuard removeMarker { [] { tesk::scan::removeInFlightMarker(); } };

    try
    {
        // On the message thread the framework makes the instance at once, in this call.
        return formats.createPluginInstance (description, rate, block, error);
    }
    catch (...) {}

    error = "The VST3 threw an exception while it was opened.";
    return {};
}
}
