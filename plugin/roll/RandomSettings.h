#pragma once

#include "roll/AudioProbe.h"
#include "roll/PluginStateSnapshot.h"

#include <vector>

namespace tesk::roll
{
/** Most sound-shaping parameters moved at once, and the fewest moves worth making: other
    parameters make up the number when there are too few sound-shaping ones. */
constexpr size_t mostParametersMoved = 12;
constexpr size_t fewestParametersMoved = 4;

/** Which of the parameters to move, given each one's ParameterClass in the plug-in's order:
    the first 12 sound-shaping ones, then, while fewer than 4 are chosen, the other ones in
    order; never one to leave alone. Positions into the list given, in the order they are
    moved. Pure. */
std::vector<size_t> chooseParametersToMove (const std::vector<int>& parameterClasses);

/** A random normalised value: any value for a stepped (discrete or on/off) parameter; for a
    continuous one, one time in four any value and otherwise one within 0.3..0.8, away from the
    extremes where most controls sound broken. Pure apart from the random source. */
float randomisedValue (bool stepped, juce::Random& random);

/** Whether the probe of a randomised setting shows it unusable: the plug-in threw, or, for a
    probe that heard a signal, the output is not finite, louder than 16 times the input, or
    (unless the plug-in's latency outlasts the whole probe) below a thousandth of it.
    Pure. */
bool isUnusableProbe (const AudioProbeResult& probe, int latencySamples, int blockSize);

/** Tries up to three random settings of the plug-in's sound-shaping parameters (bypass,
    non-automatable and meta parameters never moved), each from the entry state, and keeps the
    first that changes the plug-in and whose probe is usable. False when there was nothing to
    move, a setting changed nothing, the plug-in threw while values were set, or three settings
    were unusable; the plug-in then holds whatever the last attempt left, for the caller to
    reset. Exceptions from classifying, capturing or probing are passed on. The probe leaves
    the plug-in released. Message thread, on an instance the audio thread does not use. */
bool tryRandomSettings (juce::AudioPluginInstance& instance, const PluginStateSnapshot& entry,
                        juce::Random& random, double sampleRate, int blockSize);
}
