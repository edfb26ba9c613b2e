// Cataloguing in helper processes: how many bundles a second a cold catalogue opens in this
// process and over 1, 2 and 4 helpers, and how soon a helper's death is noticed.
// The bundles are 200 renamed copies of the zoo's "Zoo Copy" plug-in: each copy is a module
// file of its own that reports its own name, so every opening loads and lists a real plug-in.
// Goal: 4 helpers at least 3x one helper; a helper's death noticed within 1.5 s.

#include "BenchHome.h"
#include "catalogue/BundleTime.h"
#include "catalogue/HelperConnection.h"
#include "catalogue/InProcessOpening.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <signal.h>
#include <thread>

namespace
{
    constexpr int copies = 200;

    juce::File helperProgram()
    {
        return juce::File (TESK_BINARY_DIR).getChildFile ("Tesk_artefacts/Release/Standalone/TeskScanner");
    }

    juce::File zooBundle (const juce::String& name)
    {
        return juce::File (TESK_ZOO_DIR).getChildFile (name + ".vst3");
    }

    juce::File benchFolder()
    {
        static const auto folder = []
        {
            auto f = juce::File::createTempFile ("tesk-bench-copies");
            f.createDirectory();
            return f;
        }();
        return folder;
    }

    /** `copies` renamed copies of "Zoo Copy" in a folder of their own (real files: the loader
        would take two paths to one file for one library). Empty when the zoo is not built. */
    juce::StringArray makeCopies (const juce::String& setName)
    {
        juce::MemoryBlock module;

        if (! tesk::scan::bundleModuleFile (zooBundle ("Zoo Copy")).loadFileAsData (module))
            return {};

        const auto folder = benchFolder().getChildFile (setName);
        juce::StringArray made;

        for (int i = 1; i <= copies; ++i)
        {
            const auto bundle = folder.getChildFile ("Bench Copy " + juce::String (i).paddedLeft ('0', 4) + ".vst3");
            const auto file = tesk::scan::bundleModuleFile (bundle);
            file.getParentDirectory().createDirectory();
            file.replaceWithData (module.getData(), module.getSize());
            made.add (bundle.getFullPathName());
        }

        return made;
    }

    /** One set shared by the helper runs: every helper is a fresh process, so each run
        loads every module anew anyway. */
    const juce::StringArray& sharedCopies()
    {
        static const auto paths = makeCopies ("shared");
        return paths;
    }

    // This process keeps a module it has loaded, so every pass gets copies it never saw.
    void inProcess (benchmark::State& state)
    {
        int pass = 0, types = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            const auto paths = makeCopies ("in-process-" + juce::String (pass++));
            state.ResumeTiming();

            if (paths.isEmpty())
            {
                state.SkipWithError ("the zoo is not built");
                break;
            }

            for (const auto& path : paths)
                types += tesk::scan::openBundleInThisProcess (path).size();
        }

        if (types != copies * pass)
            state.SkipWithError ("a copy did not list its one type");

        state.counters["bundles/s"] = benchmark::Counter ((double) (copies * state.iterations()), benchmark::Counter::kIsRate);
    }

    // Cold: the helpers start inside the measurement, as they do for a first batch. Warm:
    // they were started (and answered once) before it.
    void runHelpers (benchmark::State& state, bool warm)
    {
        const auto count = (int) state.range (0);
        const auto& paths = sharedCopies();
        const auto helper = helperProgram();

        if (paths.isEmpty() || ! helper.existsAsFile())
        {
            state.SkipWithError ("the zoo or TeskScanner is not built");
            return;
        }

        for (auto _ : state)
        {
            state.PauseTiming();
            juce::OwnedArray<tesk::scan::Connection> connections;

            for (int i = 0; i < count; ++i)
                connections.add (new tesk::scan::Connection());

            if (warm)
                for (auto* connection : connections)
                    connection->request (helper, "/not/a/bundle", 60000, {});

            state.ResumeTiming();

            std::atomic<int> next { 0 }, failures { 0 };
            std::vector<std::thread> threads;

            for (int i = 0; i < count; ++i)
            {
                threads.emplace_back ([&, i]
                {
                    for (int index = next++; index < paths.size(); index = next++)
                    {
                        const auto result = connections[i]->request (helper, paths[index], 60000, {});

                        if (result.status != tesk::scan::EnumerationStatus::ok || result.types.size() != 1)
                            ++failures;
                    }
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

    // From the moment a helper dies (killed while it is inside a bundle that stalls, as a
    // crash or the OOM killer would end it) to its request ending as lost. The death comes
    // at a random moment after the helper entered the bundle, so that it falls anywhere in
    // the requester's wait.
    void deathNoticed (benchmark::State& state)
    {
        const auto helper = helperProgram();
        const auto hanging = zooBundle ("Zoo Hang").getFullPathName();
        const auto probe = benchFolder().getChildFile ("probe.txt");

        if (! helper.existsAsFile() || ! juce::File (hanging).isDirectory())
        {
            state.SkipWithError ("the zoo or TeskScanner is not built");
            return;
        }

        // Read by the helpers this starts: a stall longer than any measurement, and a line
        // with the helper's id when it enters the bundle.
        ::setenv ("ZOO_HANG_SECONDS", "300", 1);
        ::setenv ("ZOO_PROBE_FILE", probe.getFullPathName().toRawUTF8(), 1);

        juce::Random random (1234);
        double worst = 0.0;

        for (auto _ : state)
        {
            probe.deleteFile();
            tesk::scan::Connection connection;
            std::atomic<bool> returned { false };
            tesk::scan::EnumerationStatus status {};
            std::chrono::steady_clock::time_point noticedAt;

            std::thread requester ([&]
            {
                status = connection.request (helper, hanging, 600000, {}).status;
                noticedAt = std::chrono::steady_clock::now();
                returned = true;
            });

            while (probe.loadFileAsString().trim().isEmpty() && ! returned)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));

            const auto pid = probe.loadFileAsString().trim().getIntValue();
            std::this_thread::sleep_for (std::chrono::milliseconds (random.nextInt (250)));
            const auto killedAt = std::chrono::steady_clock::now();

            if (pid > 0)
                ::kill (pid, SIGKILL);

            requester.join();

            if (pid <= 0 || status != tesk::scan::EnumerationStatus::lost)
            {
                state.SkipWithError ("the helper's death was not seen as a loss");
                break;
            }

            const auto seconds = std::chrono::duration<double> (noticedAt - killedAt).count();
            worst = std::max (worst, seconds);
            state.SetIterationTime (seconds);
        }

        state.counters["worst_ms"] = worst * 1000.0;

        ::unsetenv ("ZOO_HANG_SECONDS");
        ::unsetenv ("ZOO_PROBE_FILE");
    }
}

BENCHMARK (inProcess)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (helpersCold)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (helpersWarm)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (deathNoticed)->Unit (benchmark::kMillisecond)->Iterations (20)->UseManualTime();

int main (int argc, char** argv)
{
    const BenchHome home;

    {
        juce::ScopedJuceInitialiser_GUI messageThread;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    benchFolder().deleteRecursively();
    return 0;
}
