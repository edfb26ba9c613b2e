/*
 * Implements the chain level match. Each process() call takes a pending arm request, measures the
 * block's output peak against the chain's input peak until a gain is held, smooths the current
 * gain toward that target, applies it with the fade as a ramp across the block, clamps to the
 * ceiling and publishes the levels. measureArrival uses the same gain rules on a slot's own
 * Arrival, leaving the match's stage alone.
 */
#include "engine/LevelMatch.h"
#include "engine/SampleScan.h"

#include <cmath>

namespace tesk
{
namespace
{
    // A cleared buffer is all zeros, so its peak is 0 without scanning it.
    float blockPeak (const juce::AudioBuffer<float>& block, int n) noexcept
    {
        return block.hasBeenCleared() ? 0.0f : block.getMagnitude (0, n);
    }
}

// silentWindowFactor is not in the settings and keeps the Config default of 8.
LevelMatch::Config LevelMatch::configFrom (const ProcessorSettings& s) noexcept
{
    Config c;
    c.floorGain             = s.floorGain;
    c.minGain               = s.minGain;
    c.maxGain               = s.maxGain;
    c.windowSeconds         = s.matchWindowSeconds;
    c.fadeMs                = s.matchFadeMs;
    c.arrivalHoldCapSeconds = s.arrivalHoldCapSeconds;
    return c;
}

LevelMatch::LevelMatch() : LevelMatch (Config{}) {}
LevelMatch::LevelMatch (const Config& c) : config (c) {}

void LevelMatch::prepare (double newSampleRate) noexcept
{
    // A non-positive rate would make every window and time constant zero or negative.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
}

void LevelMatch::requestArm (bool resetGainToUnity, bool fadeOutputIn) noexcept
{
    // fetch_or merges: a pending resetGain and fadeIn followed by a plain request still gives 7,
    // all three flags.
    armRequest.fetch_or (rearm | (resetGainToUnity ? resetGain : 0) | (fadeOutputIn ? fadeIn : 0));
}

float LevelMatch::ratioGain (float in, float out) const noexcept
{
    // An output of 0 gives infinity or NaN, which falls back to unity; in 0.5 over out 0.25 gives
    // 2.0 before limiting.
    const auto ratio = in / out;
    return std::isfinite (ratio) ? limitGain (ratio) : 1.0f;
}

float LevelMatch::peaksGain (SettlingWindow::Peaks peaks) const noexcept
{
    return peaks.in > config.floorGain && peaks.out > config.floorGain ? ratioGain (peaks.in, peaks.out) : 1.0f;
}

double LevelMatch::halfWindowSamples() const noexcept
{
    // A 2 s window at 48000 Hz gives 48000 samples per half.
    return 0.5 * config.windowSeconds * sampleRate;
}

// The steps stay apart for the reader and are flattened back into one function for the audio
// thread, which must not pay for the split.
[[gnu::flatten]] LevelMatch::Events LevelMatch::process (juce::AudioBuffer<float>& block, float inputPeak, int n,
                                                         bool chainProcessed, bool active, bool chainSettled) noexcept
{
    Events events;
    // A count beyond the buffer is cut to its length.
    n = juce::jlimit (0, block.getNumSamples(), n);

    takeArmRequest();

    auto target = 1.0f;

    if (active)
        target = measure (blockPeak (block, n), inputPeak, n, chainSettled && inputPeak > config.floorGain, events);
    else
        currentGain = 1.0f;

    // One-pole approach with a 150 ms time constant, whatever the block size.
    currentGain = target + (currentGain - target) * (float) std::exp (-(double) n / (0.15 * sampleRate));

    applyGain (block, n);

    if (chainProcessed)
        events.ceilingHit = clampToCeiling (block, n);

    publishedState = active ? (int) stage : (int) MatchState::off;
    // The 0.0001 floor shows trim and held gain down to -80 dB.
    trimDb = gainToDecibels (currentGain, 0.0001f);
    heldDb = gainToDecibels (heldGain, 0.0001f);
    inDb = gainToDecibels (measuredInPeak);
    outDb = gainToDecibels (measuredOutPeak);

    return events;
}

void LevelMatch::takeArmRequest() noexcept
{
    // exchange empties the request, so each one is taken once; one arriving later waits for the
    // next block.
    const auto request = armRequest.exchange (0);

    if (request == 0)
        return;

    stage = MatchState::waiting;
    window.reset();
    measuredInPeak = measuredOutPeak = 0.0f;
    // Without a reset the earlier held gain remains the target while the new measurement runs, so
    // the output does not jump.
    keepHeldGain = (request & resetGain) == 0;

    // A reset jumps straight to unity instead of smoothing there.
    if ((request & resetGain) != 0)
        heldGain = currentGain = 1.0f;

    if ((request & fadeIn) != 0)
    {
        // 50 ms at 48000 Hz gives 2400 samples; at least 1 keeps the division in applyGain
        // defined, and appliedGain 0 starts the ramp from silence.
        fadeLength = fadeRemaining = juce::jmax (1, (int) (config.fadeMs * 0.001 * sampleRate));
        appliedGain = 0.0f;
    }
}

float LevelMatch::measure (float outputPeak, float inputPeak, int n, bool counts, Events& events) noexcept
{
    // The first counted block starts the measurement afresh, so nothing before it is in the
    // window.
    if (stage == MatchState::waiting && counts)
    {
        stage = MatchState::measuring;
        window.reset();
    }

    if (stage == MatchState::measuring && counts)
    {
        const auto halfDone = window.add (inputPeak, outputPeak, n, halfWindowSamples(), config.floorGain);
        const auto latest = window.latest();
        measuredInPeak = latest.in;
        measuredOutPeak = latest.out;

        if (halfDone)
            holdIfSettled (events);
    }

    // Until a gain is held, the target follows the live peaks unless an earlier held gain is being
    // kept.
    if (stage == MatchState::held || keepHeldGain)
        return heldGain;

    return peaksGain ({ measuredInPeak, measuredOutPeak });
}

void LevelMatch::holdIfSettled (Events& events) noexcept
{
    // A silent output is held at unity, but only after several windows of silence; a level
    // that never settles is held at the cap as its last window found it.
    const auto peaks = window.lastWindow();
    const auto outputSilent = peaks.out <= config.floorGain;
    // With a 1 s window the cap falls after 8 s of counted input.
    const auto capped = window.getCountedSamples() >= config.windowSeconds * config.silentWindowFactor * sampleRate;

    // Below the cap, a silent output or halves that disagree keep the measurement going.
    if (! capped && (outputSilent || ! window.lastHalvesAgree()))
        return;

    heldGain = outputSilent ? 1.0f : peaksGain (peaks);
    measuredInPeak = peaks.in;
    measuredOutPeak = peaks.out;
    stage = MatchState::held;
    keepHeldGain = false;
    events.held = true;
}

void LevelMatch::applyGain (juce::AudioBuffer<float>& block, int n) noexcept
{
    auto fade = 1.0f;

    if (fadeRemaining > 0)
    {
        // For example fadeLength 2400 and a 512-sample block leave 1888, so the fade reaches about
        // 0.21.
        fadeRemaining = juce::jmax (0, fadeRemaining - n);
        fade = 1.0f - (float) fadeRemaining / (float) fadeLength;
    }

    const auto endGain = currentGain * fade;
    const auto startGain = appliedGain;
    // Each block's ramp starts where the last one ended, so the gain has no step between blocks.
    appliedGain = endGain;

    const auto channels = block.getNumChannels();

    // A gain of unity throughout, or an all-zero buffer, needs no change.
    if ((startGain == 1.0f && endGain == 1.0f) || channels <= 0 || n <= 0 || block.hasBeenCleared())
        return;

    const auto step = (endGain - startGain) / (float) n;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* d = block.getWritePointer (ch);

        // A constant gain uses the vector multiply; otherwise the gain rises linearly, one step
        // per sample.
        if (startGain == endGain)
            juce::FloatVectorOperations::multiply (d, endGain, n);
        else
            for (int i = 0; i < n; ++i)
                d[i] *= startGain + (float) i * step;
    }
}

bool LevelMatch::clampToCeiling (juce::AudioBuffer<float>& block, int n) noexcept
{
    auto hit = false;

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* d = block.getWritePointer (ch);

        if (! hasSampleBeyond (d, n, 2.0f))
            continue;

        for (int i = 0; i < n; ++i)
        {
            const auto x = d[i];

            // Non-finite samples become 0, the rest are clamped to plus or minus 2.
            if (! std::isfinite (x))          { d[i] = 0.0f;  hit = true; }
            else if (x > 2.0f)                { d[i] = 2.0f;  hit = true; }
            else if (x < -2.0f)               { d[i] = -2.0f; hit = true; }
        }
    }

    return hit;
}

bool LevelMatch::measureArrival (Arrival& arrival, float& trim, float inPeak, float outPeak, bool finite, int n) const noexcept
{
    // elapsed counts every block, measured or not, so the cap is plain time in samples.
    arrival.elapsed += n;

    // The window is only fed by finite blocks whose input lies above the floor.
    const auto settled = finite && inPeak > config.floorGain
                      && arrival.window.add (inPeak, outPeak, n, halfWindowSamples(), config.floorGain)
                      && arrival.window.lastHalvesAgree();

    // For example a 10 s cap at 48000 Hz ends an unsettled arrival after 480000 samples.
    if (! settled && arrival.elapsed < config.arrivalHoldCapSeconds * sampleRate)
        return false;

    // At the hold cap the newest signal decides: an opening burst lies behind it by then.
    arrival.measured = settled ? arrival.window.lastWindow() : arrival.window.latest();
    trim = peaksGain (arrival.measured);
    return true;
}
}
