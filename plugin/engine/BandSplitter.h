#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

/** Divides a signal into low, mid and high bands at two crossover frequencies, so that a
    slot's plug-in can be given only some of them.

    Three slopes: 6 and 12 dB per octave from topology-preserving one-pole sections, and
    24 dB per octave from fourth-order Linkwitz-Riley filters. At 6 dB the bands add up to the
    input exactly; at 12 and 24 dB the low band also passes an all-pass at the high crossover,
    so the three bands add up to an all-pass of the input (flat magnitude).

    Call prepare() before split(); prepare() and setSlope() may size storage (message thread),
    split() never allocates (audio thread).
*/
class BandSplitter
{
public:
    /** One topology-preserving one-pole low-pass section. */
    struct OnePole
    {
        float g = 0.5f;     // coefficient t / (1 + t), t = tan (pi f / fs)
        float s = 0.0f;     // integrator state

        float process (float x) noexcept
        {
            const auto v = (x - s) * g;
            const auto y = v + s;
            s = y + v;
            return y;
        }
    };

    /** The one-pole sections of one channel, in this order. */
    struct ChannelState
    {
        OnePole low1, low2, high1, high2, allpass;
    };

    enum Slope : int { slope6dB = 0, slope12dB = 1, slope24dB = 2 };

    /** The bits of a band mask: which bands a slot's plug-in is given. */
    enum BandMask : int { lowBand = 1, midBand = 2, highBand = 4, allBands = lowBand | midBand | highBand };

    /** Whether a mask gives the plug-in the whole signal, so no splitting is needed. */
    static bool coversAllBands (int mask) noexcept        { return (mask & allBands) == allBands; }

    /** The slope index for a slope in dB per octave: below 7 is 6, 7 to 12 is 12, more is 24. */
    static int slopeForDecibels (int slopeDb) noexcept    { return slopeDb < 7 ? slope6dB : (slopeDb <= 12 ? slope12dB : slope24dB); }

    /** A slope index in dB per octave; an index out of range counts as 24. */
    static int decibelsForSlope (int slope) noexcept      { return slope == slope6dB ? 6 : (slope == slope12dB ? 12 : 24); }

    /** A mask of bands with anything else dropped; none means all. */
    static int bandMaskFrom (int mask) noexcept           { return (mask & allBands) != 0 ? (mask & allBands) : allBands; }

    //==============================================================================
    BandSplitter();

    /** Sets the rate (44100 when not positive) and the channel count (at least 1), and clears
        every filter state. Allocates. */
    void prepare (double sampleRate, int numChannels);

    /** Clears every filter state, keeping the coefficients. */
    void reset() noexcept;

    /** Stores the crossovers held to the splitter's range (clampCrossovers) and recomputes
        the coefficients. The filter state is kept, so a crossover can move while audio runs. */
    void setCrossovers (float lowHz, float highHz);

    struct Crossovers { float lowHz, highHz; };

    /** The splitter's range at a rate (44100 when not positive): the low crossover at least
        20 Hz, the high one not below it, both at most 0.49 times the rate. Finite inputs. */
    static Crossovers clampCrossovers (float lowHz, float highHz, double sampleRate) noexcept;

    /** Recomputes every coefficient from the stored crossovers; the state is kept. */
    void updateCoefficients();

    /** Changes the slope index (0 = 6, 1 = 12, 2 = 24 dB per octave). The caller clears the
        state with reset() after a change. */
    void setSlope (int newSlope) noexcept                 { slope = newSlope; }

    /** Writes the first n samples of the three bands of `in`, over the channels that every
        buffer and the splitter have. A NaN or infinity in `in` spoils the bands of that block
        only: the filters start afresh for the next one. Audio thread; never allocates. */
    void split (const juce::AudioBuffer<float>& in,
                juce::AudioBuffer<float>& low,
                juce::AudioBuffer<float>& mid,
                juce::AudioBuffer<float>& high,
                int n) noexcept;

    //==============================================================================
    double getSampleRate() const noexcept                 { return sampleRate; }
    int getSlope() const noexcept                         { return slope; }
    float getLowCrossover() const noexcept                { return lowFreq; }
    float getHighCrossover() const noexcept               { return highFreq; }
    int getNumChannels() const noexcept                   { return (int) channels.size(); }

private:
    //==============================================================================
    // One channel of split() at each slope, and its recovery from a non-finite input.
    void splitChannel24dB (int channel, const float* x, float* lo, float* mi, float* hi, int n) noexcept;
    static void splitChannel6dB (ChannelState&, const float* x, float* lo, float* mi, float* hi, int n) noexcept;
    static void splitChannel12dB (ChannelState&, const float* x, float* lo, float* mi, float* hi, int n) noexcept;
    void resetAfterNonFinite (const juce::AudioBuffer<float>& low, const juce::AudioBuffer<float>& mid,
                              const juce::AudioBuffer<float>& high, int numChannels, int n) noexcept;

    double sampleRate = 44100.0;
    int slope = slope24dB;
    float lowFreq = 120.0f;
    float highFreq = 2000.0f;
    std::vector<ChannelState> channels;
    juce::dsp::LinkwitzRileyFilter<float> lowSplit, highSplit, lowAllpass;

    JUCE_LEAK_DETECTOR (BandSplitter)
};
