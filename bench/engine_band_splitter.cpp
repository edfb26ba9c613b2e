// BandSplitter::split cost per sample and channel, per slope (goal at 24 dB: 20 ns or less).

#include "engine/BandSplitter.h"

#include <benchmark/benchmark.h>

#include <random>

static void splitPerSlope (benchmark::State& state)
{
    const auto slope = (int) state.range (0);
    constexpr int channels = 2, samples = 512;

    BandSplitter splitter;
    splitter.prepare (48000.0, channels);
    splitter.setSlope (slope);
    splitter.reset();
    splitter.setCrossovers (200.0f, 2000.0f);

    juce::AudioBuffer<float> in (channels, samples), low (channels, samples), mid (channels, samples), high (channels, samples);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            in.setSample (ch, i, dist (rng));

    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        splitter.split (in, low, mid, high, samples);
        benchmark::DoNotOptimize (low.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    // Printed with an SI prefix: "13n" is 13 ns for one sample of one channel.
    state.counters["per_sample_channel"] = benchmark::Counter ((double) (channels * samples),
                                                               benchmark::Counter::kIsIterationInvariantRate
                                                                   | benchmark::Counter::kInvert);
}

BENCHMARK (splitPerSlope)->Arg (0)->Arg (1)->Arg (2)->ArgNames ({ "slope" });

BENCHMARK_MAIN();
