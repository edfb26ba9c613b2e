#include "roll/PresetChoice.h"

namespace tesk::roll
{
juce::String programDisplayName (juce::AudioPluginInstance& instance, int program)
{
    const auto name = instance.getProgramName (program).trim();

    if (name.isNotEmpty())
        return name;

    if (instance.getNumPrograms() < 2)
        return "Default state";

    return "Program " + juce::String (program + 1);
}

PresetChoice choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription&,
                                    double, int)
{
    const auto programCount = juce::jmax (1, instance.getNumPrograms());

    // A plug-in's own code may throw; it keeps whatever program it could select.
    try
    {
        instance.setCurrentProgram (0);
    }
    catch (...) {}

    PresetChoice choice;
    choice.chosen = true;
    choice.presetName = programDisplayName (instance, 0);
    choice.index = 0;
    choice.of = programCount;
    return choice;
}
}
