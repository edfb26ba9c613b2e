#include "core/ThreadRules.h"
#include "core/Log.h"

#include <cstdio>
#include <cstdlib>

namespace tesk
{
namespace
{
    std::atomic<bool> endOnBreak { false };
}

void endProcessOnBrokenThreadRule (bool shouldEnd) noexcept
{
    endOnBreak = shouldEnd;
}

void threadRuleBroken (const char* rule, const char* file, int line, std::atomic<bool>& reportedHere)
{
    const auto place = juce::File::createFileWithoutCheckingPath (file).getFileName() + ":" + juce::String (line);

    if (endOnBreak.load())
    {
        std::fprintf (stderr, "thread rule broken: %s must run on %s\n", place.toRawUTF8(), rule);
        std::fflush (stderr);
        std::abort();
    }

    jassertfalse;

    if (! reportedHere.exchange (true))
        teskLog ("thread rule broken: " + place + " must run on " + rule);
}
}
