#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk::scan
{
/** The VST3 bundles the catalogue works on: found by walking the scan folders, each counted
    once (the newer copy of two of the same name wins), the product's own and blacklisted
    bundles left out. Remembered for the process once a walk found any; the walk itself runs
    without a lock. A walk ended by the stop test or the thread's cancellation gives an empty
    list and is not remembered. The format is the VST3 format. A job thread or batch threads. */
juce::StringArray getCandidateBundles (juce::AudioPluginFormat& format, const std::function<bool()>& shouldStop = {});

/** Forgets the remembered list, so the next call walks again (new scan folders, rescan).
    Any thread. */
void clearCandidateBundles();

/** The folders to be walked that were not directories at the last walk. Any thread. */
juce::StringArray missingScanFolders();

/** The de-duplication step alone: paths keyed by file name ignoring case, the first one found
    keeps its place and is replaced only by a strictly newer copy. Logs as the walk does.
    Exposed for tests; any thread. */
juce::StringArray keepNewestCopies (const juce::StringArray& paths);
}
