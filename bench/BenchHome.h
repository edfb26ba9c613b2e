#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** A private HOME for a benchmark program, with the log written inside it, so that nothing the
    program does touches the real per-user folder. Made and removed on the main thread, around
    the benchmarks' run; the folder goes with this object. */
class BenchHome
{
public:
    BenchHome()
    {
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("TESK_LOG_FILE", home.getChildFile ("bench.log").getFullPathName().toRawUTF8(), 1);
    }

    ~BenchHome()                    { home.deleteRecursively(); }

    BenchHome (const BenchHome&) = delete;
    BenchHome& operator= (const BenchHome&) = delete;

private:
    const juce::File home = juce::File::createTempFile ("tesk-bench-home");
};
