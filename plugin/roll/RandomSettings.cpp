/*
 * Builds and tests random settings for a hosted plug-in. parametersToMove filters and classifies
 * the parameters, and chooseParametersToMove picks positions among them. tryRandomSettings writes
 * a randomisedValue to each chosen parameter, checks the plug-in changed against the entry
 * snapshot, then probes audio and lets isUnusableProbe judge the result. Every attempt starts
 * again from the entry state.
 */
#include "roll/RandomSettings.h"
#include "roll/HostedParameters.h"
#include "roll/ParameterClasses.h"

#include <cmath>

namespace tesk::roll
{
namespace
{
    constexpr int attempts = 3;
    // Both ratios compare output RMS to input RMS.
    constexpr double loudestRatio = 16.0;
    constexpr double quietestRatio = 0.001;

    std::vector<juce::AudioProcessorParameter*> parametersToMove (juce::AudioPluginInstance& instance)
    {
        auto* bypass = instance.getBypassParameter();
        std::vector<juce::AudioProcessorParameter*> candidates;
        std::vector<int> classes;

        for (auto* parameter : instance.getParameters())
        {
            // candidates and classes grow together, so a position in classes indexes candidates.
            if (parameter == nullptr || parameter == bypass || ! parameter->isAutomatable() || parameter->isMetaParameter())
                continue;

            candidates.push_back (parameter);
            // Names are cut to 128 characters before classification.
            classes.push_back (classifyParameter (parameter->getName (128), hostedParameterId (*parameter)));
        }

        std::vector<juce::AudioProcessorParameter*> chosen;

        for (auto position : chooseParametersToMove (classes))
            chosen.push_back (candidates[position]);

        return chosen;
    }
}

std::vector<size_t> chooseParametersToMove (const std::vector<int>& parameterClasses)
{
    std::vector<size_t> chosen;

    // The second loop adds other parameters only while fewer than four are chosen. Example:
    // classes [2,1,1,0,1,1] give [0] here, then 1, 2 and 4 below, stopping at four.
    for (size_t i = 0; i < parameterClasses.size() && chosen.size() < mostParametersMoved; ++i)
        if (parameterClasses[i] == ParameterClass::soundShaping)
            chosen.push_back (i);

    for (size_t i = 0; i < parameterClasses.size() && chosen.size() < fewestParametersMoved; ++i)
        if (parameterClasses[i] == ParameterClass::other)
            chosen.push_back (i);

    return chosen;
}

float randomisedValue (bool stepped, juce::Random& random)
{
    if (stepped)
        return random.nextFloat();

    // One draw in four gets the full range. Otherwise the value is 0.3 plus up to 0.5, giving
    // 0.3..0.8.
    if (random.nextDouble() >= 0.75)
        return random.nextFloat();

    return (float) (random.nextDouble() * 0.5 + 0.3);
}

bool isUnusableProbe (const AudioProbeResult& probe, int latencySamples, int blockSize)
{
    // A plug-in that throws on audio would throw again in the chain.
    if (probe.threw)
        return true;

    // A probe that did not process, or heard no input, says nothing either way and counts as
    // usable. The negated test also catches a NaN input RMS.
    if (! probe.processed || ! (probe.inputRms > 0.0))
        return false;

    // With an input RMS of 0.1, an output above 1.6, or one that is NaN or infinite, is unusable.
    if (! std::isfinite (probe.outputRms) || probe.outputRms > loudestRatio * probe.inputRms)
        return true;

    // A plug-in whose latency outlasts the probe has not answered yet: its silence says nothing.
    return latencySamples < probeLengthFor (blockSize) && probe.outputRms <= quietestRatio * probe.inputRms;
}

bool tryRandomSettings (juce::AudioPluginInstance& instance, const PluginStateSnapshot& entry,
                        juce::Random& random, double sampleRate, int blockSize)
{
    const auto parameters = parametersToMove (instance);

    if (parameters.empty())
        return false;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        // Restoring first keeps moves from piling up across attempts.
        restorePluginState (instance, entry);

        try
        {
            for (auto* parameter : parameters)
                setParameterByGesture (*parameter, randomisedValue (parameter->isDiscrete() || parameter->isBoolean(), random));
        }
        catch (...)
        {
            // A throw while setting values ends all attempts at once.
            return false;
        }

        // A plug-in that ignores its parameters will ignore the next attempt as well.
        if (! stateChanged (entry, capturePluginState (instance)))
            return false;

        const auto probe = probeHostedAudio (instance, sampleRate, blockSize);

        // The latency is read after the new settings, since they can change it.
        if (! isUnusableProbe (probe, instance.getLatencySamples(), blockSize))
            return true;
    }

    return false;
}
}
