#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <optional>

namespace tesk
{
/** The processor's settings from the environment, read once at construction. */
struct ProcessorSettings
{
    bool   matchEnabled          = true;     // TESK_MATCH
    double matchWindowSeconds    = 1.5;      // TESK_MATCH_WINDOW_MS
    double matchFadeMs           = 300.0;    // TESK_MATCH_FADE_MS
    float  floorGain             = 0.001f;   // TESK_MATCH_FLOOR_DB (0 = no floor)
    float  minGain               = 0.0631f;  // TESK_MATCH_MIN_DB
    float  maxGain               = 15.85f;   // TESK_MATCH_MAX_DB
    int    settleMs              = 3000;     // TESK_MATCH_SETTLE_MS
    int    settleCapMs           = 12000;    // TESK_MATCH_SETTLE_CAP_MS
    bool   arrivalEnabled        = true;     // TESK_ARRIVAL_MATCH
    double arrivalFadeMs         = 200.0;    // TESK_ARRIVAL_FADE_MS
    double arrivalHoldCapSeconds = 10.0;     // TESK_ARRIVAL_HOLD_CAP_MS
    int    maxSlots              = 8;        // TESK_MAX_SLOTS
};

/** The prefetch of the next roll. Unlike the settings above, read afresh each time it is
    used, so a change of the environment counts from the next installation on. */
struct PrefetchSettings
{
    bool enabled = true;    // TESK_PREFETCH
    int  delayMs = 3000;    // TESK_PREFETCH_DELAY_MS, quiet time before the next roll is chosen
    int  batch   = 0;       // TESK_PREFETCH_BATCH, bundles per batch; 0 = sized by the helpers
};

/** Looks a variable up: no value when it is not set (an empty text when set to empty). */
using EnvironmentLookup = std::function<std::optional<juce::String> (const char* name)>;

/** The settings for the given environment. Switches are on unless their trimmed text is "0";
    numbers are read leniently (text that is no number, or reads as NaN or infinity, counts
    as 0) and then clamped. */
ProcessorSettings readProcessorSettings (const EnvironmentLookup& lookup);

/** The prefetch settings for the given environment: on unless "0"; the delay held to
    250..120000 ms; a batch below 1 left to the helpers (0), above 64 held to 64. */
PrefetchSettings readPrefetchSettings (const EnvironmentLookup& lookup);

/** The process's real environment. */
std::optional<juce::String> processEnvironment (const char* name);

/** A level in dB as a linear gain, computed in single precision. */
float decibelsToGainFloat (float decibels) noexcept;

/** A linear gain in dB, never below -100: a gain below smallestGain (NaN included) counts as
    smallestGain. Any thread, the audio thread included. */
inline float gainToDecibels (float gain, float smallestGain = 0.00001f) noexcept
{
    return juce::jmax (-100.0f, 20.0f * std::log10 (juce::jmax (gain, smallestGain)));
}
}
