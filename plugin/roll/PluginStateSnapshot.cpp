/*
 * Captures, compares and restores a hosted plug-in's state as a PluginStateSnapshot: its state
 * block, its VST3 preset stream and its normalised parameter values. Callers capture once and then
 * compare later captures against that one with stateChanged. restorePluginState writes a capture
 * back by selecting program 0 and then loading the state block or the preset stream.
 */
#include "roll/PluginStateSnapshot.h"
#include "roll/Vst3Client.h"

#include <cmath>

namespace tesk::roll
{
namespace
{
    bool blocksDiffer (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        // An empty block on either side counts as no difference, so a plug-in that returns nothing
        // in one capture does not read as changed.
        return ! a.isEmpty() && ! b.isEmpty() && a != b;
    }
}

PluginStateSnapshot capturePluginState (juce::AudioPluginInstance& instance)
{
    PluginStateSnapshot snapshot;

    // Both writes share one try, so a throw from getStateInformation also skips reading the preset
    // stream.
    try
    {
        instance.getStateInformation (snapshot.state);

        if (auto preset = vst3PresetOf (instance))
            snapshot.vst3Preset = std::move (*preset);
    }
    catch (...) {}

    for (auto* parameter : instance.getParameters())
        snapshot.parameterValues.push_back (parameter != nullptr ? parameter->getValue() : 0.0f);

    return snapshot;
}

bool stateChanged (const PluginStateSnapshot& before, const PluginStateSnapshot& now)
{
    if (blocksDiffer (before.state, now.state) || blocksDiffer (before.vst3Preset, now.vst3Preset))
        return true;

    // This check also keeps the loop below inside both vectors.
    if (before.parameterValues.size() != now.parameterValues.size())
        return true;

    // Single precision on purpose: these are the values the plug-in reported.
    for (size_t i = 0; i < now.parameterValues.size(); ++i)
        if (std::abs (now.parameterValues[i] - before.parameterValues[i]) > 1.0e-4f)
            return true;

    return false;
}

void restorePluginState (juce::AudioPluginInstance& instance, const PluginStateSnapshot& snapshot)
{
    // Each step on its own: a plug-in that throws on the program still gets its state back.
    try { instance.setCurrentProgram (0); }
    catch (...) {}

    try
    {
        // The state block wins. The preset stream is used only when no state was captured.
        if (! snapshot.state.isEmpty())
            instance.setStateInformation (snapshot.state.getData(), (int) snapshot.state.getSize());
        else if (! snapshot.vst3Preset.isEmpty())
            loadVst3Preset (instance, snapshot.vst3Preset);
    }
    catch (...) {}
}
}
