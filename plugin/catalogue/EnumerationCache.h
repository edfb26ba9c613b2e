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
}
