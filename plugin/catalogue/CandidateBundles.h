#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace tesk::scan
{
/** The VST3 bundles the catalogue works on: found by walking the scan folders, each counted
    once (the newer copy of two of the same name wins), the product's own and blacklisted
    bundles left out. Remembered for the process once a walk found any; the walk itself runs
    without a lock. A walk that a clear overtook (the folders were set or walked again while
    it ran) stores nothing and is made again, so a walk of the old folders never stands for
    the new ones. A stored walk also makes the enumeration cache forget bundles that are no
    longer there. No value when the stop test or the thread's cancellation ended the walk:
    that is not the same as finding no bundles. The format is the VST3 format. A job thread
    or batch threads. */
std::optional<juce::StringArray> findCandidateBundles (juce::AudioPluginFormat& format,
                                                       const std::function<bool()>& shouldStop = {});

/** findCandidateBundles, with a walk that was ended early given as an empty list. */
juce::StringArray getCandidateBundles (juce::AudioPluginFormat& format, const std::function<bool()>& shouldStop = {});

/** Forgets the remembered list, so the next call walks again (new scan folders, rescan), and
    makes a walk running now store nothing. Any thread. */
void clearCandidateBundles();

/** The folders to be walked that were not directories at the last walk. Any thread. */
juce::StringArray missingScanFolders();

/** The de-duplication step alone: paths keyed by file name ignoring case, the first one found
    keeps its place and is replaced only by a strictly newer copy. Logs as the walk does.
    Exposed for tests; any thread. */
juce::StringArray keepNewestCopies (const juce::StringArray& paths);
}
