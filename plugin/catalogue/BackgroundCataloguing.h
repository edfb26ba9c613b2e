#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tesk::scan
{
/** What one catalogue batch did. */
struct WarmResult
{
    /** Bundles handed to enumerateBundleCached, whatever came of them. */
    int handled = 0;

    /** The stop test ended the batch with bundles still waiting, or ended the walk of the
        folders before it: the catalogue is not complete, even when nothing was handled. */
    bool stopped = false;
};

/** One batch of background cataloguing: up to maxBundles uncatalogued candidate bundles,
    opened in parallel on one thread per helper process (this thread and up to three more),
    then the cache saved once. A job thread; joins its own threads before it returns. */
WarmResult warmEnumerationCache (juce::AudioPluginFormat& format, int maxBundles, const std::function<bool()>& shouldStop);

/** How many candidate bundles have no fresh cache entry and are not quarantined. A job thread. */
int uncataloguedBundleCount (juce::AudioPluginFormat& format);
}
