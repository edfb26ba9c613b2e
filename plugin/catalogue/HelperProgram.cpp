/*
 * Answers which helper program to run and how many, each with a test override kept in a
 * function-local static; a file override that was set wins over the one-time search, and a count
 * override of zero or less is ignored.
 */
#include "catalogue/HelperProgram.h"
#include "core/HelperPrograms.h"

#include <optional>

namespace tesk::scan
{
namespace
{
    std::optional<juce::File>& helperOverride()
    {
        static std::optional<juce::File> helper;
        return helper;
    }

    int& helperCountOverride()
    {
        static int count = 0;
        return count;
    }
}

juce::File helperExecutable()
{
    if (helperOverride().has_value())
        return *helperOverride();

    static const juce::File helper = findHelperProgram ("TeskScanner");
    return helper;
}

void setHelperExecutableForTesting (const juce::File& helper)
{
    helperOverride() = helper;
}

int helperCountFor (int numCpus)
{
    // For example, 6 processors give 3, and 12 give 4.
    return numCpus < 2 ? 1 : juce::jmin (numCpus / 2, 4);
}

void setHelperCountForTesting (int count)
{
    helperCountOverride() = count;
}

int configuredHelperCount()
{
    return helperCountOverride() > 0 ? helperCountOverride() : helperCountFor (juce::SystemStats::getNumCpus());
}
}
