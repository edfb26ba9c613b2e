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

/** Writes the cache when it changed since the last save. The caller holds the lock. */
void saveEnumerationCache();

//==============================================================================
/** What one import of a cache file added and dropped. */
struct ImportCounts
{
    int bundles = 0;
    int types = 0;
    int stale = 0;
};

/** Merges one cache file into the map; entries already in the map win, stale ones are
    dropped. With seeding, only VST3 types are taken. The caller holds the lock. */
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
