#pragma once

#include <juce_core/juce_core.h>

/** The command line to give the framework's worker, from the arguments TeskScanner was started
    with: the pipe argument ("--teskscan:<full path of the pipe>"), read exactly as Tesk passed
    it. The framework's worker takes the pipe's path up to the first blank, so a path holding
    one (a temporary folder with a space in its name) is handed over as the same pipe seen
    from this process's working folder, which is moved to the pipe's folder. Empty when no
    argument is a pipe argument. */
juce::String workerCommandLine (const juce::StringArray& arguments);
