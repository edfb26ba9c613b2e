// Cataloguing in helper processes: how soon 1, 2 and 4 helpers are up, beside as many bare
// starts of the helper program (the machine's own limit for that); how many bundles a second a
// cold catalogue opens in this process and over 1, 2 and 4 helpers, beside plain processes that
// only load the same modules, 1 against 4 (the machine's own limit for that work); and how soon a
// helper's death is noticed.
// The bundles are renamed copies of the zoo's "Zoo Copy" plug-in (200 and 1,000): each copy is a
// module file of its own that reports its own name, so every opening loads and lists a real
// plug-in.
// Goals: 4 helpers start in under 40 ms; at 1,000 bundles 4 helpers gain at least 90 % of what
// 4 plain loading processes gain over 1; a helper's death noticed within 1.5 s.

#include "BenchHome.h"
#include "catalogue/BundleTime.h"
#include "catalogue/HelperConnection.h"
#include "catalogue/InProcessOpening.h"
#include "core/HelperPrograms.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
    constexpr int smallSet = 200, largeSet = 1000;
    constexpr const char* loadOnlyArgument = "--load-only";

    juce::File helperProgram()
    {
        return juce::File (TESK_SCANNER_PATH);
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
    juce::StringArray makeCopies (const juce::String& setName, int copies)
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

    /** The sets shared by the runs in fresh processes (helpers, plain loaders): every run
        loads every module anew anyway. */
    const juce::StringArray& sharedCopies (int copies)
    {
        static std::map<int, juce::StringArray> sets;

        if (sets.count (copies) == 0)
            sets[copies] = makeCopies ("shared-" + juce::String (copies), copies);

        return sets[copies];
    }

    /** The set's module files, one per line, for the plain loading processes. */
    juce::File moduleList (int copies)
    {
        const auto list = benchFolder().getChildFile ("modules-" + juce::String (copies) + ".txt");

        if (! list.existsAsFile())
        {
            juce::StringArray modules;

            for (const auto& bundle : sharedCopies (copies))
                modules.add (tesk::scan::bundleModuleFile (juce::File (bundle)).getFullPathName());

            list.replaceWithText (modules.joinIntoString ("\n"));
        }

        return list;
    }

    /** What a plain loading process does (this program started with loadOnlyArgument): loads
        every `step`-th module of the list from `first` on and nothing else, keeping each loaded
        as a helper does (JUCE keeps the modules it opened). */
    int loadModules (const char* listFile, int first, int step)
    {
        juce::StringArray modules;
        modules.addLines (juce::File (juce::String::fromUTF8 (listFile)).loadFileAsString());
        int failed = 0;

        for (int i = first; i < modules.size(); i += step)
        {
            if (::dlopen (modules[i].toRawUTF8(), RTLD_NOW | RTLD_LOCAL) == nullptr)
                ++failed;
        }

        return failed == 0 ? 0 : 1;
    }

    // This process keeps a module it has loaded, so every pass gets copies it never saw.
    void inProcess (benchmark::State& state)
    {
        int pass = 0, types = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            const auto paths = makeCopies ("in-process-" + juce::String (pass++), smallSet);
            state.ResumeTiming();

            if (paths.isEmpty())
            {
                state.SkipWithError ("the zoo is not built");
                break;
            }

            for (const auto& path : paths)
                types += tesk::scan::openBundleInThisProcess (path).value_or (juce::Array<juce::PluginDescription>()).size();
        }

        if (types != smallSet * pass)
            state.SkipWithError ("a copy did not list its one type");

        state.counters["bundles/s"] = benchmark::Counter ((double) (smallSet * state.iterations()), benchmark::Counter::kIsRate);
    }

    /** One timed pass: `count` fresh connections (started, and asked once, before the timing
        when `warm`) share out the paths, each thread asking for a path of its own first so that
        every helper starts. False when an answer did not hold `typesEach` types. */
    bool timedPass (benchmark::State& state, int count, const juce::StringArray& paths, int typesEach, bool warm)
    {
        const auto helper = helperProgram();

        state.PauseTiming();
        juce::OwnedArray<tesk::scan::Connection> connections;

        for (int i = 0; i < count; ++i)
            connections.add (new tesk::scan::Connection());

        if (warm)
            for (auto* connection : connections)
                connection->request (helper, "/not/a/bundle", 60000, {});

        state.ResumeTiming();

        std::atomic<int> next { count }, failures { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < count; ++i)
        {
            threads.emplace_back ([&, i]
            {
                for (int index = i; index < paths.size(); index = next++)
                {
                    const auto result = connections[i]->request (helper, paths[index], 60000, {});

                    if (result.status != tesk::scan::EnumerationStatus::ok || result.types.size() != typesEach)
                        ++failures;
                }
            });
        }

        for (auto& thread : threads)
            thread.join();

        state.PauseTiming();
        connections.clear();
        state.ResumeTiming();
        return failures == 0;
    }

    // From asking freshly made connections for their first answer to the last answer: the
    // helpers' start-up, all at once, as a first cataloguing batch meets it.
    void helpersStart (benchmark::State& state)
    {
        const auto count = (int) state.range (0);
        juce::StringArray nothing;

        for (int i = 0; i < count; ++i)
            nothing.add ("/not/a/bundle");

        if (! helperProgram().existsAsFile())
        {
            state.SkipWithError ("TeskScanner is not built");
            return;
        }

        for (auto _ : state)
        {
            if (! timedPass (state, count, nothing, 0, false))
            {
                state.SkipWithError ("a helper did not start");
                break;
            }
        }
    }

    // The machine's own limit for starting helpers: the same number of TeskScanner processes
    // started together without a pipe (each says it has nothing to do and quits).
    void plainHelperStarts (benchmark::State& state)
    {
        const auto count = (int) state.range (0);
        const auto helper = helperProgram().getFullPathName();

        if (! helperProgram().existsAsFile())
        {
            state.SkipWithError ("TeskScanner is not built");
            return;
        }

        posix_spawn_file_actions_t quiet;
        ::posix_spawn_file_actions_init (&quiet);
        ::posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);

        for (auto _ : state)
        {
            std::vector<pid_t> started;

            for (int i = 0; i < count; ++i)
            {
                char* argv[] = { (char*) helper.toRawUTF8(), nullptr };
                pid_t pid = 0;

                if (::posix_spawn (&pid, helper.toRawUTF8(), &quiet, nullptr, argv, environ) == 0)
                    started.push_back (pid);
            }

            for (auto pid : started)
                ::waitpid (pid, nullptr, 0);
        }

        ::posix_spawn_file_actions_destroy (&quiet);
    }

    // The machine's own limit for this work: processes that only load the same module copies,
    // started together and sharing the list out.
    void plainLoaders (benchmark::State& state)
    {
        const auto copies = (int) state.range (0);
        const auto processes = (int) state.range (1);

        if (sharedCopies (copies).isEmpty())
        {
            state.SkipWithError ("the zoo is not built");
            return;
        }

        const auto list = moduleList (copies).getFullPathName();
        const auto self = tesk::loadedModuleFile().getFullPathName();

        for (auto _ : state)
        {
            std::vector<pid_t> started;

            for (int i = 0; i < processes; ++i)
            {
                const auto first = juce::String (i), step = juce::String (processes);
                char* argv[] = { (char*) self.toRawUTF8(), (char*) loadOnlyArgument, (char*) list.toRawUTF8(),
                                 (char*) first.toRawUTF8(), (char*) step.toRawUTF8(), nullptr };
                pid_t pid = 0;

                if (::posix_spawn (&pid, self.toRawUTF8(), nullptr, nullptr, argv, environ) == 0)
                    started.push_back (pid);
            }

            bool allLoaded = (int) started.size() == processes;

            for (auto pid : started)
            {
                int status = 0;
                ::waitpid (pid, &status, 0);
                allLoaded = allLoaded && WIFEXITED (status) && WEXITSTATUS (status) == 0;
            }

            if (! allLoaded)
            {
                state.SkipWithError ("a loading process failed");
                break;
            }
        }

        state.counters["bundles/s"] = benchmark::Counter ((double) (copies * state.iterations()), benchmark::Counter::kIsRate);
    }

    // Cold: the helpers start inside the measurement, as they do for a first batch. Warm:
    // they were started (and answered once) before it.
    void runHelpers (benchmark::State& state, bool warm)
    {
        const auto copies = (int) state.range (0);
        const auto count = (int) state.range (1);
        const auto& paths = sharedCopies (copies);

        if (paths.isEmpty() || ! helperProgram().existsAsFile())
        {
            state.SkipWithError ("the zoo or TeskScanner is not built");
            return;
        }

        for (auto _ : state)
        {
            if (! timedPass (state, count, paths, 1, warm))
            {
                state.SkipWithError ("a helper request failed");
                break;
            }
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

BENCHMARK (helpersStart)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (10)->UseRealTime();
BENCHMARK (plainHelperStarts)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (10)->UseRealTime();
BENCHMARK (inProcess)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (helpersCold)->ArgsProduct ({ { smallSet, largeSet }, { 1, 2, 4 } })
    ->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (plainLoaders)->ArgsProduct ({ { smallSet, largeSet }, { 1, 4 } })
    ->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (helpersWarm)->ArgsProduct ({ { smallSet }, { 1, 2, 4 } })
    ->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (deathNoticed)->Unit (benchmark::kMillisecond)->Iterations (20)->UseManualTime();

int main (int argc, char** argv)
{
    if (argc == 5 && juce::String (argv[1]) == loadOnlyArgument)
        return loadModules (argv[2], std::atoi (argv[3]), std::atoi (argv[4]));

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
