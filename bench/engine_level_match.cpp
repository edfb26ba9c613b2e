// The level match's cost per block (LevelMatch::process, the processor's applyMatch stage).

#include "engine/LevelMatch.h"

#include <benchmark/benchmark.h>

static void applyMatchPerBlock (benchmark::State& state)
{
    const auto length = (int) state.range (0);

    tesk::LevelMatch match;
    match.prepare (48000.0);
    juce::AudioBuffer<float> block (2, length);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            block.setSample (ch, i, 0.3f * std::sin ((float) i * 0.01f));

    // A re-arm every so often keeps the match measuring and ramping, its costlier stages.
    int blocks = 0;

    for (auto _ : state)
    {
        if (++blocks % 256 == 0)
            match.requestArm (true, true);

        benchmark::DoNotOptimize (match.process (block, 0.3f, length, true, true, true));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations());
}

BENCHMARK (applyMatchPerBlock)->Arg (64)->Arg (512)->Arg (2048)->ArgNames ({ "samples" });

BENCHMARK_MAIN();
