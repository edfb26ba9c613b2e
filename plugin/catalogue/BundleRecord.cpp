/*
 * A bundle is missing when its time reads 0, clean when the cache holds an entry at that time, and
 * none otherwise.
 */
#include "catalogue/BundleRecord.h"
#include "catalogue/BundleTime.h"
#include "catalogue/EnumerationCache.h"

namespace tesk::scan
{
BundleRecord recordOfBundle (const juce::String& bundlePath)
{
    const auto modTime = bundleModificationTime (bundlePath);

    if (modTime == 0)
        return BundleRecord::missing;

    LockedEnumerationCache cache;
    cache.loadEnumerationCacheIfNeeded();
    return cache.hasFreshEntry (bundlePath, modTime) ? BundleRecord::clean : BundleRecord::none;
}
}
