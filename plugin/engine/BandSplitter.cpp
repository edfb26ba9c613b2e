#include "engine/BandSplitter.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The one-pole sections' own lower limit, below the 20 Hz that setCrossovers allows, for
    // crossovers that were never set through it.
    constexpr double lowestSectionHz = 10.0;

    float onePoleCoefficient (double frequency, double sampleRate) noexcept
    {
        const auto t = std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
        return (float) (t / (1.0 + t));
    }
}

BandSplitter::BandSplitter()
{
    lowAllpass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
}

void BandSplitter::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    channels.resize ((size_t) juce::jmax (numChannels, 1));

    const juce::dsp::ProcessSpec spec { sampleRate, 512, (juce::uint32) channels.size() };

    for (auto* filter : { &lowSplit, &highSplit, &lowAllpass })
        filter->prepare (spec);

    lowAllpass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);

    updateCoefficients();
    reset();
}

void BandSplitter::reset() noexcept
{
    for (auto& ch : channels)
        for (auto* section : { &ch.low1, &ch.low2, &ch.high1, &ch.high2, &ch.allpass })
            section->s = 0.0f;

    lowSplit.reset();
    highSplit.reset();
    lowAllpass.reset();
}

BandSplitter::Crossovers BandSplitter::clampCrossovers (float lo, float hi, double rate) noexcept
{
    const auto limit = (float) (0.49 * (rate > 0.0 ? rate : 44100.0));
    const auto low = lo < 20.0f ? 20.0f : juce::jmin (lo, limit);
    return { low, hi < low ? low : juce::jmin (hi, limit) };
}

void BandSplitter::setCrossovers (float lo, float hi)
{
    const auto clamped = clampCrossovers (lo, hi, sampleRate);
    lowFreq  = clamped.lowHz;
    highFreq = clamped.highHz;

    updateCoefficients();
}

void BandSplitter::updateCoefficients()
{
    const auto nyquistLimit = 0.49 * sampleRate;

    const auto sectionFrequency = [nyquistLimit] (float f)
    {
        return (double) f < lowestSectionHz ? lowestSectionHz : juce::jmin ((double) f, nyquistLimit);
    };

    const auto gLow  = onePoleCoefficient (sectionFrequency (lowFreq), sampleRate);
    const auto gHigh = onePoleCoefficient (sectionFrequency (highFreq), sampleRate);

    for (auto& ch : channels)
    {
        ch.low1.g = ch.low2.g = gLow;
        ch.high1.g = ch.high2.g = ch.allpass.g = gHigh;
    }

    // The stored crossovers can lie above half a lower rate the splitter was prepared for
    // later; the filters' tangent would then fold over, so keep them below it.
    const auto filterLimit = (float) nyquistLimit;
    lowSplit.setCutoffFrequency (juce::jmin (lowFreq, filterLimit));
    highSplit.setCutoffFrequency (juce::jmin (highFreq, filterLimit));
    lowAllpass.setCutoffFrequency (juce::jmin (highFreq, filterLimit));
}

void BandSplitter::split (const juce::AudioBuffer<float>& in,
                          juce::AudioBuffer<float>& low,
                          juce::AudioBuffer<float>& mid,
                          juce::AudioBuffer<float>& high,
                          int n) noexcept
{
    const auto chs = std::min ({ in.getNumChannels(), low.getNumChannels(), mid.getNumChannels(),
                                 high.getNumChannels(), (int) channels.size() });

    for (int ch = 0; ch < chs; ++ch)
    {
        // Taking the write pointers marks the band buffers as holding audio, even for n = 0.
        auto* lo = low.getWritePointer (ch);
        auto* mi = mid.getWritePointer (ch);
        auto* hi = high.getWritePointer (ch);

        if (n <= 0)
            continue;

        const auto* x = in.getReadPointer (ch);

        switch (slope)
        {
            case slope24dB: splitChannel24dB (ch, x, lo, mi, hi, n); break;
            case slope6dB:  splitChannel6dB (channels[(size_t) ch], x, lo, mi, hi, n); break;
            default:        splitChannel12dB (channels[(size_t) ch], x, lo, mi, hi, n); break;
        }
    }

    lowSplit.snapToZero();
    highSplit.snapToZero();
    lowAllpass.snapToZero();

    resetAfterNonFinite (low, mid, high, chs, n);
}

void BandSplitter::splitChannel24dB (int ch, const float* x, float* lo, float* mi, float* hi, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float l, r, m, h;
        lowSplit.processSample (ch, x[i], l, r);
        highSplit.processSample (ch, r, m, h);
        lo[i] = lowAllpass.processSample (ch, l);
        mi[i] = m;
        hi[i] = h;
    }
}

// The sections are worked on in a local copy: the band pointers cannot point into it, so the
// compiler keeps it in registers instead of storing it after every sample.
void BandSplitter::splitChannel6dB (ChannelState& channel, const float* x, float* lo, float* mi, float* hi, int n) noexcept
{
    auto state = channel;

    for (int i = 0; i < n; ++i)
    {
        const auto l = state.low1.process (x[i]);
        const auto r = x[i] - l;
        const auto m = state.high1.process (r);
        lo[i] = l;
        mi[i] = m;
        hi[i] = r - m;
    }

    channel = state;
}

void BandSplitter::splitChannel12dB (ChannelState& channel, const float* x, float* lo, float* mi, float* hi, int n) noexcept
{
    auto state = channel;

    for (int i = 0; i < n; ++i)
    {
        const auto l1 = state.low1.process (x[i]);
        const auto l2 = state.low2.process (l1);
        const auto r  = 2.0f * l1 - x[i] - l2;
        const auto a  = state.high1.process (r);
        const auto b  = state.high2.process (a);
        const auto e  = state.allpass.process (l2);
        lo[i] = 2.0f * e - l2;
        mi[i] = b;
        hi[i] = 2.0f * a - r - b;
    }

    channel = state;
}

void BandSplitter::resetAfterNonFinite (const juce::AudioBuffer<float>& low, const juce::AudioBuffer<float>& mid,
                                        const juce::AudioBuffer<float>& high, int numChannels, int n) noexcept
{
    // A NaN or infinity at the input stays in the filters' state for good, so one bad host
    // block would silence the slot until its bands are next re-sized. Any non-finite state
    // shows in the block's last output sample; start the filters afresh from there.
    if (n <= 0)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (! std::isfinite (low.getSample (ch, n - 1)) || ! std::isfinite (mid.getSample (ch, n - 1))
            || ! std::isfinite (high.getSample (ch, n - 1)))
        {
            reset();
            return;
        }
    }
}
