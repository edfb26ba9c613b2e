// What the chain costs on top of its hosted plug-ins: slots of the zoo's real "Zoo Gain" VST3
// plug-in through TeskProcessor::processBlock, against calling the same hosted instances'
// processBlock directly. Stereo blocks of 512 samples; the goal is an overhead of 5 % or less.
//
// The fake pass-through series does almost no work of its own, so its difference is the
// chain's fixed cost per slot (copies, scans, the match stage) with nothing to hide behind.

#include "../tests/engine/FakeHostedPlugin.h"
#include "../tests/engine/ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
    constexpr int blockLength = 512;
    constexpr double sampleRate = 48000.0;

    std::unique_ptr<juce::PluginDescription> gainDescription()
    {
        static const auto found = []
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, juce::File (TESK_ZOO_DIR).getChildFile ("Zoo Gain.vst3").getFullPathName());
            return types.isEmpty() ? std::unique_ptr<juce::PluginDescription>() : std::make_unique<juce::PluginDescription> (*types[0]);
        }();

        return found == nullptr ? nullptr : std::make_unique<juce::PluginDescription> (*found);
    }

    std::unique_ptr<juce::AudioPluginInstance> makePlugin (bool real)
    {
        if (! real)
            return std::make_unique<tesk::test::FakeHostedPlugin> (tesk::test::FakeHostedPlugin::Options {});

        const auto description = gainDescription();

        if (description == nullptr)
            return {};

        juce::VST3PluginFormat format;
        juce::String error;
        return format.createInstanceFromDescription (*description, sampleRate, blockLength, error);
    }

    struct Chain
    {
        std::unique_ptr<TeskProcessor> processor = std::make_unique<TeskProcessor>();
        std::vector<juce::AudioProcessor*> plugins;

        Chain (int slots, bool real)
        {
            processor->prepareToPlay (sampleRate, blockLength);

            for (int i = 0; i < slots; ++i)
            {
                auto plugin = makePlugin (real);

                if (plugin == nullptr)
                    throw std::runtime_error ("Zoo Gain.vst3 is not built (the zoo target)");

                plugins.push_back (plugin.get());

                if (TeskProcessorTestAccess::install (*processor, std::move (plugin)) == 0)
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

    std::unique_ptr<Chain> makeChain (benchmark::State& state, bool real)
    {
        try
        {
            return std::make_unique<Chain> ((int) state.range (0), real);
        }
        catch (const std::exception& e)
        {
            state.SkipWithError (e.what());
            return {};
        }
    }

    /** Times one pass of a block of signal through the chain's plug-ins, reported per slot;
        `process` does the pass. */
    template <typename Process>
    void timeBlocks (benchmark::State& state, bool real, Process&& process)
    {
        auto chain = makeChain (state, real);

        if (chain == nullptr)
            return;

        const auto input = signal();
        auto block = input;
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            block.makeCopyOf (input, true);
            process (*chain, block, midi);
            benchmark::ClobberMemory();
        }

        state.counters["per_slot"] = benchmark::Counter ((double) state.range (0),
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    void throughTheChain (benchmark::State& state, bool real)
    {
        timeBlocks (state, real, [] (Chain& chain, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
        {
            chain.processor->processBlock (block, midi);
        });
    }

    void pluginsDirectly (benchmark::State& state, bool real)
    {
        timeBlocks (state, real, [] (Chain& chain, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
        {
            for (auto* plugin : chain.plugins)
                plugin->processBlock (block, midi);
        });
    }

    void zooGainThroughTheChain (benchmark::State& state)    { throughTheChain (state, true); }
    void zooGainDirectly (benchmark::State& state)           { pluginsDirectly (state, true); }
    void fakeThroughTheChain (benchmark::State& state)       { throughTheChain (state, false); }
    void fakeDirectly (benchmark::State& state)              { pluginsDirectly (state, false); }
}

BENCHMARK (zooGainThroughTheChain)->Arg (1)->Arg (8)->Arg (16)->ArgNames ({ "slots" });
BENCHMARK (zooGainDirectly)->Arg (1)->Arg (8)->Arg (16)->ArgNames ({ "slots" });
BENCHMARK (fakeThroughTheChain)->Arg (1)->Arg (8)->Arg (16)->ArgNames ({ "slots" });
BENCHMARK (fakeDirectly)->Arg (1)->Arg (8)->Arg (16)->ArgNames ({ "slots" });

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
