// What the chain costs on top of its hosted plug-ins: slots of a pass-through plug-in through
// TeskProcessor::processBlock, against calling the same instances' processBlock directly.
// Stereo blocks of 512 samples; the goal is an overhead of 5 % or less.
//
// The plug-in is the tests' fake pass-through instance until the project's own gain plug-in
// can be loaded here.

#include "../tests/engine/FakeHostedPlugin.h"
#include "../tests/engine/ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
    constexpr int blockLength = 512;

    struct Chain
    {
        TeskProcessor processor;
        std::vector<juce::AudioProcessor*> plugins;

        explicit Chain (int slots)
        {
            processor.prepareToPlay (48000.0, blockLength);

            for (int i = 0; i < slots; ++i)
            {
                auto plugin = std::make_unique<tesk::test::FakeHostedPlugin> (tesk::test::FakeHostedPlugin::Options {});
                plugins.push_back (plugin.get());

                if (TeskProcessorTestAccess::install (processor, std::move (plugin)) == 0)
                    throw std::runtime_error ("the chain is full");
            }
        }
    };

    juce::AudioBuffer<float> signal()
    {
        juce::AudioBuffer<float> b (2, blockLength);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockLength; ++i)
                b.setSample (ch, i, 0.25f * std::sin ((float) i * 0.05f));

        return b;
    }
}

static void throughTheChain (benchmark::State& state)
{
    Chain chain ((int) state.range (0));
    const auto input = signal();
    auto block = input;
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        chain.processor.processBlock (block, midi);
        benchmark::ClobberMemory();
    }
}

static void pluginsDirectly (benchmark::State& state)
{
    Chain chain ((int) state.range (0));
    const auto input = signal();
    auto block = input;
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);

        for (auto* plugin : chain.plugins)
            plugin->processBlock (block, midi);

        benchmark::ClobberMemory();
    }
}

BENCHMARK (throughTheChain)->Arg (1)->Arg (8)->Arg (16)->ArgNames ({ "slots" });
BENCHMARK (pluginsDirectly)->Arg (1)->Arg (8)->Arg (16)->ArgNames ({ "slots" });

// The processor writes its session record and log in the per-user folder: keep them out of the
// real one.
int main (int argc, char** argv)
{
    char folder[] = "/tmp/tesk-bench-XXXXXX";

    if (mkdtemp (folder) == nullptr)
        return 1;

    setenv ("HOME", folder, 1);
    setenv ("TESK_LOG", "0", 1);
    setenv ("TESK_MAX_SLOTS", "16", 1);

    {
        const juce::ScopedJuceInitialiser_GUI messageManager;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    juce::File (folder).deleteRecursively();
    return 0;
}
