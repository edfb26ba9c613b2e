/*
 * Gives a hosted plug-in one main input and one main output of a chosen set. tryMainBuses edits a
 * copy of the plug-in's current layout; configureHostedAudioBuses tries the requested set, then
 * the other of mono and stereo, then the plug-in's own main buses.
 */
#include "engine/HostedBuses.h"

namespace tesk
{
namespace
{
    bool tryMainBuses (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& set)
    {
        auto layout = plugin.getBusesLayout();

        // With no output bus there is nothing to set, so the caller moves on to its next choice.
        if (layout.outputBuses.isEmpty())
            return false;

        for (auto& bus : layout.inputBuses)
            bus = juce::AudioChannelSet::disabled();

        for (int i = 1; i < layout.outputBuses.size(); ++i)
            layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();

        if (! layout.inputBuses.isEmpty())
            layout.inputBuses.getReference (0) = set;

        layout.outputBuses.getReference (0) = set;

        // A layout can be accepted and still leave no output channels, so both must hold.
        return plugin.setBusesLayout (layout) && plugin.getTotalNumOutputChannels() > 0;
    }
}

bool configureHostedAudioBuses (juce::AudioPluginInstance& plugin, juce::AudioChannelSet set)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // Any set but mono, 5.1 for one, is asked for as stereo.
    if (set != mono)
        set = stereo;

    if (tryMainBuses (plugin, set))
        return true;

    if (tryMainBuses (plugin, set == mono ? stereo : mono))
        return true;

    plugin.enableAllBuses();
    plugin.disableNonMainBuses();
    return plugin.getTotalNumOutputChannels() > 0;
}
}
