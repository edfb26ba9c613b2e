// Stand-ins for the catalogue until it is built: an empty cache, no folders, nothing barred.

#include "catalogue/EnumerationCache.h"
#include "catalogue/Quarantine.h"
#include "catalogue/ScanFolders.h"

namespace tesk::scan
{
std::map<std::string, CachedBundle>& enumerationCache()
{
    static std::map<std::string, CachedBundle> cache;
    return cache;
}

juce::CriticalSection& enumerationCacheLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void loadEnumerationCacheIfNeeded() {}
void saveEnumerationCache() {}
juce::StringArray currentScanRoots() { return {}; }
bool isBlacklistedBundle (const juce::String&) { return false; }
}
