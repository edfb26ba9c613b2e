#pragma once

#include "catalogue/BundleTime.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <string>

namespace tesk::scan
{
/** One enumeration-cache entry: the bundle's modification time (ms since 1970) and the
    plug-in types found in it (possibly none). */
struct CachedBundle
{
    juce::int64 modTime = 0;
    juce::Array<juce::PluginDescription> types;
};

/** Whether an entry read from a cache file still describes the bundle: its stored time is
    the bundle's catalogue time, or, for another product's file (seeding), the bundle folder's
    own time. Pure. */
bool isStoredTimeFresh (juce::int64 storedTime, const BundleTimes& now, bool seeding) noexcept;

/** The lock the enumeration cache is held under (see LockedEnumerationCache). */
juce::CriticalSection& enumerationCacheLock();

/** How often a long cataloguing pass writes the cache while it runs. */
constexpr juce::uint32 cacheSaveIntervalMs = 3000;

/** The largest cache file read: several times what 5,000 bundles take. */
constexpr juce::int64 maxCacheFileBytes = 64 * 1024 * 1024;

/** What one import of a cache file added and dropped. */
struct ImportCounts
{
    int bundles = 0;
    int types = 0;
    int stale = 0;
};

//==============================================================================
/** The process-wide enumeration cache, keyed by the bundle's full path, held under
    enumerationCacheLock() for as long as this object lives: the only way to the cache, so
    whoever holds one holds the lock. Make one in the narrowest scope that needs the cache;
    a function that needs the lock held takes one by reference. Any thread; on one thread
    they nest.
*/
class LockedEnumerationCache
{
public:
    LockedEnumerationCache() = default;

    /** The map itself. */
    std::map<std::string, CachedBundle>& enumerationCache();

    /** Loads "plugin-cache.xml" (and seeds from sibling products) once per process. */
    void loadEnumerationCacheIfNeeded();

    /** Writes the cache when it changed since the last save, in time linear in its size. */
    void saveEnumerationCache();

    /** Writes the cache when it changed and the last save (or the load) began
        cacheSaveIntervalMs ago or more. */
    void saveEnumerationCacheIfDue();

    /** Merges one cache file into the map; entries already in the map win, stale ones are
        dropped (isStoredTimeFresh). With seeding, only VST3 types are taken. A file that cannot be read as a cache
        (no regular file, too large, no text, no XML, nested too deeply) adds nothing and is
        logged; our own is also set aside, another product's is left alone. */
    ImportCounts importCacheFile (const juce::File& file, bool seeding);

    /** Whether the map holds something the file does not. */
    bool isEnumerationCacheDirty() const;

    /** Notes that the map changed, so the next save writes. */
    void markEnumerationCacheDirty();

    /** Whether the cache holds an entry for the bundle taken at this modification time. */
    bool hasFreshEntry (const juce::String& bundlePath, juce::int64 modTime) const;

    /** The document the cache file holds for the map as it is now. */
    std::unique_ptr<juce::XmlElement> createEnumerationCacheXml() const;

private:
    const juce::ScopedLock lock { enumerationCacheLock() };

    JUCE_DECLARE_NON_COPYABLE (LockedEnumerationCache)
};

//==============================================================================
/** Forgets the entries of bundles that are no longer there (nothing exists at their path), so
    a bundle moved away leaves the plug-in list and the rolls once the folders are walked
    again; the cache file follows at its next save. Returns how many were forgotten and logs
    them. Before the cache is loaded it does nothing: the load leaves such entries out. Takes
    the lock only to copy the paths and to erase; the paths are looked at without it. A job
    thread or any other thread but the audio thread. */
int forgetVanishedBundles();
}
