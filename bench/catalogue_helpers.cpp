// Cataloguing in helper processes: how many bundles a second a cold catalogue opens in this
// process and over 1, 2 and 4 helpers, and how soon a helper's death is noticed.
// The bundles are 200 copies of the zoo's gain plug-in when it is built, otherwise of the
// catalogue tests' stand-in bundle (which offers no types, so only the pipe's cost shows).

#include "catalogue/BundleTime.h"
#include "catalogue/HelperConnection.h"
#include "catalogue/InProcessOpening.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <thread>

namespace
{
    constexpr int copies = 200;

    juce::File helperProgram()
    {
        return juce::File (TESK_BINARY_DIR).getChildFile ("Tesk_artefacts/Release/Standalone/TeskScanner");
    }

    juce::File sourceBundle()
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (TESK_ZOO_DIR), true, "*.vst3", juce::File::findDirectories))
            if (entry.getFile().getFileName().containsIgnoreCase ("gain"))
                return entry.getFile();

        return juce::File (TESK_BINARY_DIR).getChildFile ("catalogue-bundles/TeskQuietTest.vst3");
    }

    const juce::StringArray& bundleCopies()
    {
        static const juce::StringArray paths = []
        {
            const auto source = sourceBundle();
            const auto folder = juce::File::createTempFile ("tesk-bench-copies");
            juce::StringArray made;

            for (int i = 0; i < copies; ++i)
            {
                const auto copy = folder.getChildFile ("Copy" + juce::String (i) + ".vst3");
                source.copyDirectoryTo (copy);

                // The module takes the bundle's name, as the host looks for it by that name.
                const auto copiedModule = tesk::scan::bundleModuleFile (copy).getSiblingFile (source.getFileNameWithoutExtension() + ".so");
                copiedModule.moveFileTo (tesk::scan::bundleModuleFile (copy));
                made.add (copy.getFullPathName());
            }

            return made;
        }();
        return paths;
    }

    void inProcess (benchmark::State& state)
    {
        const auto& paths = bundleCopies();

        for (auto _ : state)
            for (const auto& path : paths)
                benchmark::DoNotOptimize (tesk::scan::openBundleInThisProcess (path));

        state.counters["bundles/s"] = benchmark::Counter ((double) (copies * state.iterations()), benchmark::Counter::kIsRate);
    }

    // Cold: the helpers start inside the measurement, as they do for a first batch. Warm:
    // they were started (and answered once) before it.
    void runHelpers (benchmark::State& state, bool warm)
    {
        const auto count = (int) state.range (0);
        const auto& paths = bundleCopies();
        const auto helper = helperProgram();

        for (auto _ : state)
        {
            juce::OwnedArray<tesk::scan::Connection> connections;

            for (int i = 0; i < count; ++i)
                connections.add (new tesk::scan::Connection());

            if (warm)
            {
                state.PauseTiming();

                for (auto* connection : connections)
                    connection->request (helper, "/not/a/bundle", 60000);

                state.ResumeTiming();
            }

            std::atomic<int> next { 0 }, failures { 0 };
            std::vector<std::thread> threads;

            for (int i = 0; i < count; ++i)
            {
                threads.emplace_back ([&, i]
                {
                    for (int index = next++; index < paths.size(); index = next++)
                        if (connections[i]->request (helper, paths[index], 60000).status != tesk::scan::EnumerationStatus::ok)
                            ++failures;
                });
            }

            for (auto& thread : threads)
                thread.join();

            if (failures > 0)
                state.SkipWithError ("a helper request failed");

            state.PauseTiming();
            connections.clear();
            state.ResumeTiming();
        }

        state.counters["bundles/s"] = benchmark::Counter ((double) (copies * state.iterations()), benchmark::Counter::kIsRate);
    }

    void helpersCold (benchmark::State& state)    { runHelpers (state, false); }
    void helpersWarm (benchmark::State& state)    { runHelpers (state, true); }

    // From sending a bundle that kills the helper to the request ending as lost.
    void deathNoticed (benchmark::State& state)
    {
        const auto helper = helperProgram();
        const auto crashing = juce::File (TESK_BINARY_DIR).getChildFile ("catalogue-bundles/TeskCrashTest.vst3").getFullPathName();
        const auto quiet = bundleCopies()[0];
        tesk::scan::Connection connection;

        for (auto _ : state)
        {
            state.PauseTiming();
            connection.request (helper, quiet, 60000);
            state.ResumeTiming();

            if (connection.request (helper, crashing, 60000).status != tesk::scan::EnumerationStatus::lost)
                state.SkipWithError ("the crash was not seen as a loss");
        }
    }
}

BENCHMARK (inProcess)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (helpersCold)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (helpersWarm)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (deathNoticed)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("tesk-bench-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("TESK_LOG_FILE", home.getChildFile ("bench.log").getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI messageThread;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    juce::File (bundleCopies()[0]).getParentDirectory().deleteRecursively();
    home.deleteRecursively();
    return 0;
}
