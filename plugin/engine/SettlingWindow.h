#pragma once

#include <juce_core/juce_core.h>

namespace tesk
{
/** The peaks of a signal and of what a plug-in or the chain made of it, measured in halves of
    a window, so that a measurement ends on the level a plug-in settles at rather than on its
    first moments (a compressor's attack, a reverb's build-up).

    Each counted block adds to the current half. Once the half holds half a window it is
    compared with the half before it: the two agree when the levels they give (output peak
    against input peak) differ by at most agreementDb, or when both outputs stayed at or below
    the floor. A steady signal thus agrees after one window; one still moving keeps the window
    sliding on, half by half, until two neighbours agree. Whether agreement ends a measurement,
    and what a time cap does, is the owner's business.

    Plain data that never allocates; used by one thread at a time (the audio thread).
*/
class SettlingWindow
{
public:
    /** The largest input and output peaks of a stretch of blocks (linear). */
    struct Peaks
    {
        float in = 0.0f, out = 0.0f;

        Peaks merged (Peaks other) const noexcept     { return { juce::jmax (in, other.in), juce::jmax (out, other.out) }; }
    };

    /** How far apart, in dB, two neighbouring halves' levels may lie and still agree. */
    static constexpr float agreementDb = 1.5f;

    /** Forgets everything counted. */
    void reset() noexcept                               { *this = SettlingWindow(); }

    /** Counts one block of n samples whose input peak lies above the floor. Returns true when
        it completed a half; lastHalvesAgree() and lastWindow() then describe that half and the
        one before it. */
    bool add (float inPeak, float outPeak, int n, double halfSamples, float floorGain) noexcept;

    /** Whether the half completed last agrees with the half before it. */
    bool lastHalvesAgree() const noexcept               { return agreed; }

    /** The half completed last together with the half before it (alone when it was the first). */
    Peaks lastWindow() const noexcept                   { return window; }

    /** The newest signal: the half completed last and what the current half has counted. */
    Peaks latest() const noexcept                       { return hasPrevious ? previous.merged (current) : current; }

    /** Samples counted since the last reset. */
    double getCountedSamples() const noexcept           { return counted; }

    /** Whether two halves give the same level within agreementDb (both silent counts as the same). */
    static bool agree (Peaks a, Peaks b, float floorGain) noexcept;

private:
    Peaks previous, current, window;
    double currentSamples = 0.0, counted = 0.0;
    bool hasPrevious = false, agreed = false;
};
}
