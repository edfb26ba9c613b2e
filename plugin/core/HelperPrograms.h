#pragma once

#include <juce_core/juce_core.h>

namespace tesk
{
/** The file Tesk's own code was loaded from, links resolved: the shared library inside the VST3
    bundle when a host loaded the plug-in, the executable for the standalone application. Read
    once, when the code is loaded. Any thread.

    The framework's "current executable" is the loader's name for the code, which for a program
    started from PATH is its bare name read against the working folder; the kernel's own link
    to the executable does not depend on how it was started. */
juce::File loadedModuleFile();

/** Where a helper program that ships with Tesk may sit, in the order they are tried: beside the
    module, and, when the module lies in a bundle's "Contents/<arch>" folder, beside that bundle.
    Pure. */
juce::Array<juce::File> helperProgramPlaces (const juce::File& module, const juce::String& programName);

/** The first of the helper program's places beside the loaded module that holds a file; an
    empty file when none does. Any thread. */
juce::File findHelperProgram (const juce::String& programName);

/** Where the folder of the page that ships with Tesk may sit, in the order they are tried:
    "page" beside the module, and, when the module lies in a bundle's "Contents/<arch>" folder,
    the bundle's "Contents/Resources/page". Pure. */
juce::Array<juce::File> shippedPagePlaces (const juce::File& module);

/** The first of the page folder's places beside the loaded module that is a folder; the first
    place when none is, so that what fails names where the page should be. Any thread. */
juce::File findShippedPageFolder();
}
