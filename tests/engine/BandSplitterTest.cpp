/*
 * Checks the band splitter by feeding it seeded noise or a unit impulse and measuring the low, mid
 * and high buffers it writes. The 6 dB bands must add back to the input sample by sample; steeper
 * slopes only need a flat summed magnitude. Other tests cover the band levels at the crossovers,
 * the roll-off per octave, the clamping of crossover frequencies, stability after a drop in sample
 * rate, filter state kept across crossover changes, and which channels and samples a split writes.
 * The helpers build a splitter, take one impulse response from it and read that response's level
 * at a single frequency.
 */
#include "engine/BandSplitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace
{
    // Three buffers of the same shape, so that a single split call can be handed all of its
    // outputs.
    struct Bands
    {
        juce::AudioBuffer<float> low, mid, high;

        Bands (int channels, int samples)
            : low (channels, samples), mid (channels, samples), high (channels, samples) {}
    };

    // Uniform noise in [-1, 1]. The same seed always gives the same samples, so repeated calls in
    // one test see the same input.
    juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed = 1)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        juce::AudioBuffer<float> b (channels, samples);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, dist (rng));

        return b;
    }

    /** The splitter's response to a unit impulse: which = 0 low, 1 mid, 2 high, 3 their sum. */
    std::vector<double> impulseResponse (BandSplitter& splitter, int which, int length)
    {
        // A unit impulse at sample 0 makes each band the splitter's impulse response. The splitter
        // keeps its filter state afterwards, so callers pass in a freshly prepared one.
        juce::AudioBuffer<float> in (1, length);
        in.clear();
        in.setSample (0, 0, 1.0f);
        Bands bands (1, length);
        splitter.split (in, bands.low, bands.mid, bands.high, length);

        std::vector<double> h ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            const double l = bands.low.getSample (0, i), m = bands.mid.getSample (0, i), hi = bands.high.getSample (0, i);
            // A `which` of 3 or more takes the sum of all three bands, which is the response the
            // flat-sum tests need.
            h[(size_t) i] = which == 0 ? l : which == 1 ? m : which == 2 ? hi : l + m + hi;
        }

        return h;
    }

    double magnitudeDb (const std::vector<double>& h, double frequency, double sampleRate)
    {
        std::complex<double> sum;
        // A direct DFT at one frequency: the sum of h[n]·e^(-jwn). For example, h = {0, 1}, a
        // one-sample delay, gives |sum| = 1, so 0 dB. A sum of zero gives negative infinity.
        const auto w = -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;

        for (size_t i = 0; i < h.size(); ++i)
            sum += h[i] * std::polar (1.0, w * (double) i);

        return 20.0 * std::log10 (std::abs (sum));
    }

    // The splitter is returned by value with its slope, cleared state and crossovers already
    // applied, ready for a first split.
    BandSplitter makeSplitter (double rate, int slope, float lo, float hi, int channels = 1)
    {
        BandSplitter s;
        s.prepare (rate, channels);
        s.setSlope (slope);
        s.reset();
        s.setCrossovers (lo, hi);
        return s;
    }
}

TEST (BandSplitter, SixDecibelBandsSumToTheInputExactly)
{
    // These pairs include equal crossovers (an empty mid band), crossovers 1 Hz apart, and a pair
    // at the top of the range.
    const std::pair<float, float> crossovers[] = { { 20.0f, 20.0f }, { 120.0f, 2000.0f }, { 500.0f, 501.0f }, { 8000.0f, 20000.0f } };

    for (auto [lo, hi] : crossovers)
    {
        auto splitter = makeSplitter (48000.0, BandSplitter::slope6dB, lo, hi, 2);
        const auto in = noise (2, 4096);
        Bands bands (2, 4096);
        splitter.split (in, bands.low, bands.mid, bands.high, 4096);

        double worst = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
                worst = std::max (worst, (double) std::abs (bands.low.getSample (ch, i) + bands.mid.getSample (ch, i)
                                                             + bands.high.getSample (ch, i) - in.getSample (ch, i)));

        // With input in [-1, 1], a tolerance of 1e-6 allows only float rounding, not any filter
        // error.
        EXPECT_LT (worst, 1.0e-6) << lo << " / " << hi;
    }
}

TEST (BandSplitter, SteeperSlopesSumToFlatMagnitude)
{
    struct Case { double rate; int slope; float lo, hi; };
    const Case cases[] = {
        { 44100.0, BandSplitter::slope12dB, 200.0f, 2000.0f },
        { 44100.0, BandSplitter::slope24dB, 200.0f, 2000.0f },
        { 48000.0, BandSplitter::slope12dB, 80.0f, 12000.0f },
        { 48000.0, BandSplitter::slope24dB, 80.0f, 12000.0f },
        { 96000.0, BandSplitter::slope24dB, 1000.0f, 1000.0f },
    };

    for (auto& c : cases)
    {
        auto splitter = makeSplitter (c.rate, c.slope, c.lo, c.hi);
        // The response is one second of samples long. The frequencies step up by a factor of 1.25
        // from 20 Hz to 0.45 of the rate: at 44100 Hz that is 20, 25, 31.25 … up to about 19.8
        // kHz.
        const auto h = impulseResponse (splitter, 3, (int) c.rate);

        for (double f = 20.0; f <= 0.45 * c.rate; f *= 1.25)
            EXPECT_NEAR (magnitudeDb (h, f, c.rate), 0.0, 0.01)
                << "slope " << c.slope << " at " << c.rate << " Hz, " << c.lo << "/" << c.hi << ", f = " << f;
    }
}

TEST (BandSplitter, BandLevelsAtTheCrossoversAndSlopesPerOctave)
{
    constexpr double rate = 96000.0;
    constexpr float lo = 100.0f, hi = 20000.0f;

    struct Case { int slope; double atCrossoverDb; double perOctaveDb; };
    // 6 dB bands should meet at half power (-3.01 dB); the 12 and 24 dB bands at half amplitude
    // (-6.02 dB).
    const Case cases[] = {
        { BandSplitter::slope6dB,  -3.01, 6.0 },
        { BandSplitter::slope12dB, -6.02, 12.0 },
        { BandSplitter::slope24dB, -6.02, 24.0 },
    };

    for (auto& c : cases)
    {
        auto lowSplitter = makeSplitter (rate, c.slope, lo, hi);
        const auto low = impulseResponse (lowSplitter, 0, (int) rate);
        EXPECT_NEAR (magnitudeDb (low, lo, rate), c.atCrossoverDb, 0.02) << "low band, slope " << c.slope;

        // Far above the crossover the low band falls by the slope per octave.
        const auto drop = magnitudeDb (low, 8.0 * lo, rate) - magnitudeDb (low, 16.0 * lo, rate);
        EXPECT_NEAR (drop, c.perOctaveDb, 0.5) << "slope " << c.slope;

        // A second fresh splitter is needed because the first call left filter state in
        // `lowSplitter`.
        auto highSplitter = makeSplitter (rate, c.slope, lo, hi);
        const auto high = impulseResponse (highSplitter, 2, (int) rate);
        EXPECT_NEAR (magnitudeDb (high, hi, rate), c.atCrossoverDb, 0.05) << "high band, slope " << c.slope;
    }
}

TEST (BandSplitter, CrossoversAreClamped)
{
    struct Case { double rate; float lo, hi; float expectedLo, expectedHi; };
    // The upper limit is 0.49 of the rate: 0.49 × 44100 = 21609 and 0.49 × 48000 = 23520. The
    // floor is 20 Hz, and a high crossover below the low one is raised to meet it (3000/1000 gives
    // 3000/3000).
    const Case cases[] = {
        { 44100.0, 10.0f, 30000.0f, 20.0f, 21609.0f },
        { 44100.0, 3000.0f, 1000.0f, 3000.0f, 3000.0f },
        { 44100.0, -5.0f, 5.0f, 20.0f, 20.0f },
        { 48000.0, 30000.0f, 40000.0f, 23520.0f, 23520.0f },
        { 0.0, 200.0f, 2000.0f, 200.0f, 2000.0f },           // no rate yet: 44100
    };

    for (auto& c : cases)
    {
        BandSplitter s;
        s.prepare (c.rate, 2);
        s.setCrossovers (c.lo, c.hi);
        EXPECT_FLOAT_EQ (s.getLowCrossover(), c.expectedLo) << c.rate << ": " << c.lo << "/" << c.hi;
        EXPECT_FLOAT_EQ (s.getHighCrossover(), c.expectedHi) << c.rate << ": " << c.lo << "/" << c.hi;
    }
}

TEST (BandSplitter, RateDropBelowTheStoredCrossoversKeepsTheFiltersStable)
{
    // Crossovers set at 96 kHz lie above half of 22.05 kHz once the splitter is prepared again.
    BandSplitter s;
    s.prepare (96000.0, 1);
    s.setCrossovers (15000.0f, 40000.0f);
    // The crossovers are not set again, so 15000 and 40000 Hz now lie above the 11025 Hz Nyquist
    // limit of the new rate.
    s.prepare (22050.0, 1);

    for (int slope : { 0, 1, 2 })
    {
        s.setSlope (slope);
        s.reset();
        const auto in = noise (1, 8192);
        Bands bands (1, 8192);
        s.split (in, bands.low, bands.mid, bands.high, 8192);

        for (auto* b : { &bands.low, &bands.mid, &bands.high })
        {
            const auto magnitude = b->getMagnitude (0, 0, 8192);
            EXPECT_TRUE (std::isfinite (magnitude)) << "slope " << slope;
            // The input never exceeds 1, so a band peak of 4 or more would mean a runaway filter.
            EXPECT_LT (magnitude, 4.0f) << "slope " << slope;
        }
    }
}

TEST (BandSplitter, MovingTheCrossoversKeepsTheFilterState)
{
    for (int slope : { 0, 1, 2 })
    {
        const auto in = noise (2, 1024);

        auto whole = makeSplitter (44100.0, slope, 300.0f, 3000.0f, 2);
        Bands expected (2, 1024);
        whole.split (in, expected.low, expected.mid, expected.high, 1024);

        auto halves = makeSplitter (44100.0, slope, 300.0f, 3000.0f, 2);
        juce::AudioBuffer<float> first (2, 512), second (2, 512);
        for (int ch = 0; ch < 2; ++ch)
        {
            first.copyFrom (ch, 0, in, ch, 0, 512);
            second.copyFrom (ch, 0, in, ch, 512, 512);
        }

        Bands a (2, 512), b (2, 512);
        halves.split (first, a.low, a.mid, a.high, 512);
        // Setting the same crossovers between the halves must not clear the filter state: the
        // second half is compared bit for bit with the same samples of the uninterrupted run.
        halves.setCrossovers (300.0f, 3000.0f);
        halves.split (second, b.low, b.mid, b.high, 512);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_EQ (b.low.getSample (ch, i), expected.low.getSample (ch, 512 + i)) << "slope " << slope;
                ASSERT_EQ (b.mid.getSample (ch, i), expected.mid.getSample (ch, 512 + i)) << "slope " << slope;
                ASSERT_EQ (b.high.getSample (ch, i), expected.high.getSample (ch, 512 + i)) << "slope " << slope;
            }
    }
}

TEST (BandSplitter, WritesOnlyPreparedChannelsAndRequestedSamples)
{
    // The splitter is prepared for one channel but handed three, so channels 1 and 2 must keep
    // their fill value.
    auto s = makeSplitter (48000.0, BandSplitter::slope12dB, 200.0f, 2000.0f, 1);
    const auto in = noise (3, 64);
    Bands bands (3, 64);

    for (auto* b : { &bands.low, &bands.mid, &bands.high })
        for (int ch = 0; ch < 3; ++ch)
            juce::FloatVectorOperations::fill (b->getWritePointer (ch), 7.0f, 64);

    // With n = 0 the split must write nothing at all, so every band keeps its 7.0 fill.
    s.split (in, bands.low, bands.mid, bands.high, 0);

    for (auto* b : { &bands.low, &bands.mid, &bands.high })
        EXPECT_EQ (b->getMagnitude (0, 0, 64), 7.0f);

    // Only the first 32 samples of channel 0 are processed here; sample 32 onward must stay
    // untouched.
    s.split (in, bands.low, bands.mid, bands.high, 32);

    for (auto* b : { &bands.low, &bands.mid, &bands.high })
    {
        EXPECT_NE (b->getSample (0, 0), 7.0f);
        EXPECT_EQ (b->getSample (0, 32), 7.0f);          // past n
        EXPECT_EQ (b->getMagnitude (1, 0, 64), 7.0f);    // channels the splitter was not prepared for
        EXPECT_EQ (b->getMagnitude (2, 0, 64), 7.0f);
    }
}
