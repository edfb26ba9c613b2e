#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** The helper program "TeskScanner" beside Tesk's own code (the standalone executable, or the
    plug-in's library inside its bundle); an empty file when there is none. Found once per
    process. Any thread. */
juce::File helperExecutable();

/** Makes helperExecutable() answer this file instead (an empty file: no helper program).
    For tests, whose executables do not sit beside a helper. Call before the catalogue's
    helpers are first used. */
void setHelperExecutableForTesting (const juce::File& helper);

/** How many helper processes a machine with this many processors gets: one below two
    processors, else half of them but at most four. Pure. */
int helperCountFor (int numCpus);

/** Makes the helper count this number whatever the machine (for tests). Call before the
    catalogue's helpers are first used. */
void setHelperCountForTesting (int count);

/** The helper count for this machine, or the one a test set. */
int configuredHelperCount();
}
