#pragma once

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

/** The process-wide enumeration cache, keyed by the bundle's full path. Read and written only
    while enumerationCacheLock() is held. */
std::map<std::string, CachedBundle>& enumerationCache();
juce::CriticalSection& enumerationCacheLock();

/** Loads "plugin-cache.xml" (and seeds from sibling products) once per process.
    The caller holds enumerationCacheLock(). */
void loadEnumerationCacheIfNeeded();

/** Writes the cache when it changed since the last save, in time linear in its size. The
    caller holds the lock. */
void saveEnumerationCache();

/** How often a long cataloguing pass writes the cache while it runs. */
constexpr juce::uint32 cacheSaveIntervalMs = 3000;

/** Writes the cache when it changed and the last save (or the load) began
    cacheSaveIntervalMs ago or more. The caller holds the lock. */
void saveEnumerationCacheIfDue();

/** The largest cache file read: several times what 5,000 bundles take. */
constexpr juce::int64 maxCacheFileBytes = 64 * 1024 * 1024;

//==============================================================================
/** What one import of a cache file added and dropped. */
struct ImportCounts
{
    int bundles = 0;
    int types = 0;
    int stale = 0;
};

/** Merges one cache file into the map; entries already in the map win, stale ones are
    dropped. With seeding, only VST3 types are taken. A file that cannot be read as a cache
    (no regular file, too large, no text, no XML, nested too deeply) adds nothing and is
    logged; our own is also set aside, another product's is left alone. The caller holds
    the lock. */
ImportCounts importCacheFile (const juce::File& file, bool seeding);

/** Whether the map holds something the file does not. The caller holds the lock. */
bool isEnumerationCacheDirty();

/** Notes that the map changed, so the next save writes. The caller holds the lock. */
void markEnumerationCacheDirty();

/** Whether the cache holds an entry for the bundle taken at this modification time. The
    caller holds the lock. */
bool hasFreshEntry (const juce::String& bundlePath, juce::int64 modTime);

/** The document the cache file holds for the map as it is now. The caller holds the lock. */
std::unique_ptr<juce::XmlElement> createEnumerationCacheXml();
}
