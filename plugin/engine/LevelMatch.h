#pragma once

#include "engine/ProcessorSettings.h"
#include "engine/SettlingWindow.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tesk
{
/** The stages of the chain level match as the page shows them. */
enum class MatchState : int { off = 0, waiting = 1, measuring = 2, held = 3 };

/** Holds the chain's output peak level at its input peak level, and fades the output in.

    At the end of every processed block the whole chain's output is scaled so that its peak
    level equals the chain's input peak level: the gain is measured over a window of input
    above the floor, held, and approached through a 150 ms one-pole smoothing. A re-arm request
    restarts the measurement (optionally from unity gain, optionally fading the output in from
    silence). The same stage clamps the output at the ceiling of +-2.0 when a slot's output
    reached the block. The same measurement brings a newly arrived plug-in to the level of its
    own input (measureArrival).

    Both measurements follow where a plug-in's level settles, not its first moments: the window
    is measured in halves (SettlingWindow) and ends only once two neighbouring halves agree, so
    a steady chain still takes one window, and a compressor's opening burst is left behind. A
    time cap ends either all the same: the arrival's hold cap, and for the chain match eight
    windows of counted input. Blocks in which the chain is still changing (a slot fading in)
    are not counted.

    Threads: process() and measureArrival() run on the audio thread and never allocate, lock or
    log; requestArm() and the published values are atomics usable from any thread.
*/
class LevelMatch
{
public:
    /** What the match is configured with; fixed after construction. Every value the settings
        hold defaults to the settings' own default. */
    struct Config
    {
        float  floorGain             = ProcessorSettings{}.floorGain;   // an input peak counts above it; 0 = no floor
        float  minGain               = ProcessorSettings{}.minGain;
        float  maxGain               = ProcessorSettings{}.maxGain;
        double windowSeconds         = ProcessorSettings{}.matchWindowSeconds;
        double silentWindowFactor    = 8.0;       // windows of silent output before holding unity
        double fadeMs                = ProcessorSettings{}.matchFadeMs;  // output fade-in after a fadeIn request
        double arrivalHoldCapSeconds = ProcessorSettings{}.arrivalHoldCapSeconds;   // an arrival's longest time
    };

    static Config configFrom (const ProcessorSettings& settings) noexcept;

    /** Flags of a re-arm request; rearm is part of every request. */
    enum RequestFlags : int { rearm = 1, resetGain = 2, fadeIn = 4 };

    /** An arriving plug-in's measurement against its own input; its slot keeps one. Audio
        thread, under the caller's lock. */
    struct Arrival
    {
        SettlingWindow window;
        double elapsed = 0.0;                   // samples since the arrival began, counted or not
        SettlingWindow::Peaks measured;         // the peaks the trim was taken from, once it ended
    };

    /** What a processed block wants the message thread to hear about. */
    struct Events
    {
        bool held = false;          // a measurement completed
        bool ceilingHit = false;    // the ceiling changed a sample
    };

    //==============================================================================
    LevelMatch();
    explicit LevelMatch (const Config& config);

    /** The rate the windows and time constants are counted at (44100 when not positive). */
    void prepare (double sampleRate) noexcept;

    /** Adds a request for the next processed block. A pending request is merged with the new
        one, so a pending reset-and-fade is never weakened by a plain re-measure. Any thread. */
    void requestArm (bool resetGainToUnity, bool fadeOutputIn) noexcept;

    /** The request the next block will take, 0 for none. Any thread. */
    int getPendingRequest() const noexcept              { return armRequest.load(); }

    /** Applies fade, level-match gain and ceiling to the first n samples of the block and
        publishes the levels. inputPeak is the block's peak before the chain; chainProcessed
        says whether a slot's output reached the block (it gates the ceiling); active is false
        while the match is switched off or a band is soloed; chainSettled is false while the
        chain is still changing (a slot fading in), so the block is not measured. Audio thread. */
    Events process (juce::AudioBuffer<float>& block, float inputPeak, int n,
                    bool chainProcessed, bool active, bool chainSettled) noexcept;

    /** One block of an arriving plug-in's measurement against its own input: inPeak is what it
        was given, outPeak what it made of it, finite whether that block counts at all. Returns
        true when the measurement ended with this block; trim then holds the plug-in's new trim
        and arrival.measured the peaks it came from. Audio thread. */
    bool measureArrival (Arrival& arrival, float& trim, float inPeak, float outPeak, bool finite, int n) const noexcept;

    /** A gain held to the range the match may set (a trim restored from a saved chain, too).
        Any thread. */
    float limitGain (float gain) const noexcept         { return juce::jlimit (config.minGain, config.maxGain, gain); }

    //==============================================================================
    // Published once per processed block; read from any thread without a lock (a reader may
    // see values of two neighbouring blocks).
    MatchState getPublishedState() const noexcept      { return (MatchState) publishedState.load(); }
    float getTrimDb() const noexcept                    { return trimDb.load(); }     // the smoothed gain
    float getHeldDb() const noexcept                    { return heldDb.load(); }     // the gain held last
    float getInDb() const noexcept                      { return inDb.load(); }
    float getOutDb() const noexcept                     { return outDb.load(); }

    // The audio thread's own state, for tests and benchmarks that drive the match alone.
    MatchState getStage() const noexcept                { return stage; }
    float getHeldGain() const noexcept                  { return heldGain; }
    float getCurrentGain() const noexcept               { return currentGain; }
    float getAppliedGain() const noexcept               { return appliedGain; }
    const Config& getConfig() const noexcept            { return config; }

private:
    //==============================================================================
    float ratioGain (float in, float out) const noexcept;
    float peaksGain (SettlingWindow::Peaks) const noexcept;       // 1 unless both peaks lie above the floor
    double halfWindowSamples() const noexcept;

    // The steps of process(), in its order. Audio thread.
    void takeArmRequest() noexcept;
    float measure (float outputPeak, float inputPeak, int n, bool counts, Events&) noexcept;    // returns the target gain
    void holdIfSettled (Events&) noexcept;
    void applyGain (juce::AudioBuffer<float>& block, int n) noexcept;                // fade and match gain
    static bool clampToCeiling (juce::AudioBuffer<float>& block, int n) noexcept;    // true when it changed a sample

    const Config config;
    double sampleRate = 44100.0;

    std::atomic<int> armRequest { 0 };

    // Audio thread only.
    MatchState stage = MatchState::waiting;
    SettlingWindow window;
    float measuredInPeak = 0.0f, measuredOutPeak = 0.0f;        // what the gain comes from, as published
    float heldGain = 1.0f, currentGain = 1.0f, appliedGain = 1.0f;
    int fadeRemaining = 0, fadeLength = 1;
    bool keepHeldGain = false;

    std::atomic<int> publishedState { 0 };
    std::atomic<float> trimDb { 0.0f }, heldDb { 0.0f }, inDb { -100.0f }, outDb { -100.0f };

    JUCE_DECLARE_NON_COPYABLE (LevelMatch)
};
}
