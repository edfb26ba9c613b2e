#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** What the catalogue knows of a bundle as it is on disk now. */
enum class BundleRecord
{
    missing,    // nothing at the path: opening it runs no code
    clean,      // a record taken at its current modification time: an opening came back from it
    none        // never opened as it is now: its code has not run anywhere yet
};

/** Looks the bundle up in the enumeration cache, loading the cache first when needed. Any
    thread; takes the enumeration cache's lock. */
BundleRecord recordOfBundle (const juce::String& bundlePath);
}
