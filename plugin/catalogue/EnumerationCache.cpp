/*
 * Keeps the process-wide enumeration cache, a map from bundle path to the plug-in types found in
 * it, reached only while a LockedEnumerationCache holds enumerationCacheLock(). The first load
 * reads this product's own cache file, then seeds from the same-named file in each sibling folder
 * beside the user folder, where a bundle-folder time match is accepted and only VST3 types are
 * taken. Entries already in the map win, so own entries beat seeded ones. Any change marks the
 * cache dirty, and saves write the whole map back. forgetVanishedBundles copies the keys under the
 * lock, checks them without it, and erases under it again.
 */
#include "catalogue/EnumerationCache.h"
#include "catalogue/BundleTime.h"
#include "core/Log.h"
#include "core/UserFileReading.h"
#include "core/UserFiles.h"
#include "core/UserFileWriting.h"

#include <vector>

namespace tesk::scan
{
namespace
{
    // Touched only through a LockedEnumerationCache.
    std::map<std::string, CachedBundle>& cacheMap()
    {
        static std::map<std::string, CachedBundle> cache;
        return cache;
    }

    bool enumerationCacheLoaded = false;
    bool enumerationCacheDirty = false;
    juce::uint32 lastSaveMs = 0;     // when the last save began, or the cache was loaded
}

// Example with combined 1000 and folder 900: a stored time of 1000 is fresh in either mode, while
// 900 is fresh only when seeding.
bool isStoredTimeFresh (juce::int64 storedTime, const BundleTimes& now, bool seeding) noexcept
{
    // The maker's other products may key a bundle by its folder's time alone; a module copied
    // in after the folder was made is then newer, yet the bundle is the same.
    return storedTime == now.combined || (seeding && storedTime == now.folder);
}

juce::CriticalSection& enumerationCacheLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::map<std::string, CachedBundle>& LockedEnumerationCache::enumerationCache()    { return cacheMap(); }
bool LockedEnumerationCache::isEnumerationCacheDirty() const                        { return enumerationCacheDirty; }
void LockedEnumerationCache::markEnumerationCacheDirty()                            { enumerationCacheDirty = true; }

bool LockedEnumerationCache::hasFreshEntry (const juce::String& bundlePath, juce::int64 modTime) const
{
    const auto& cache = cacheMap();
    // Keys come from toStdString of the full path, so a lookup matches only the exact path, case
    // included.
    const auto found = cache.find (bundlePath.toStdString());
    return found != cache.end() && found->second.modTime == modTime;
}

ImportCounts LockedEnumerationCache::importCacheFile (const juce::File& file, bool seeding)
{
    ImportCounts counts;
    const auto [reason, root] = tesk::readXmlFile (file, maxCacheFileBytes);

    // A missing file is the normal first run: nothing is added and nothing is logged.
    if (reason == tesk::UnreadableReason::missing)
        return counts;

    if (root == nullptr)
    {
        // Another product's file is only read, never moved.
        if (seeding)
            teskLog ("cache: " + file.getFullPathName() + " " + tesk::describe (reason, maxCacheFileBytes)
                     + " - not seeded from it");
        else
            tesk::refuseUserFile (file, reason, maxCacheFileBytes, "cache: ", "every bundle is catalogued afresh");

        return counts;
    }

    // Matching only the tag's ending accepts this product's root and a sibling's root alike; any
    // other document adds nothing and is not logged.
    if (! root->getTagName().endsWith ("PLUGINCACHE"))
        return counts;

    auto& cache = cacheMap();

    for (auto* bundle : root->getChildWithTagNameIterator ("BUNDLE"))
    {
        const auto path = bundle->getStringAttribute ("path");
        const auto modTime = bundle->getStringAttribute ("modTime").getLargeIntValue();
        const auto times = bundleTimes (path);

        // Counted as stale are an empty path, nothing existing at the path, or a stored time that
        // isn't fresh.
        if (path.isEmpty() || ! juce::File (path).exists() || ! isStoredTimeFresh (modTime, times, seeding))
        {
            ++counts.stale;
            continue;
        }

        const auto key = path.toStdString();

        // A duplicate is neither counted nor merged. Because the own file is imported first, its
        // entries keep their place over any sibling's.
        if (cache.find (key) != cache.end())
            continue;

        // Kept at the time this catalogue compares with, whichever of the two a sibling stored.
        CachedBundle entry;
        // The combined time is stored even when seeding matched the folder time, so later
        // hasFreshEntry checks against the combined time still succeed.
        entry.modTime = times.combined;

        for (auto* plugin : bundle->getChildWithTagNameIterator ("PLUGIN"))
        {
            juce::PluginDescription description;

            if (! description.loadFromXml (*plugin))
                continue;

            if (seeding && description.pluginFormatName != "VST3")
                continue;

            entry.types.add (description);
            ++counts.types;
        }

        cache.emplace (key, std::move (entry));
        ++counts.bundles;
    }

    return counts;
}

void LockedEnumerationCache::loadEnumerationCacheIfNeeded()
{
    if (enumerationCacheLoaded)
        return;

    // Set before reading, so an unreadable or empty file still counts as loaded and is not read
    // again in this process.
    enumerationCacheLoaded = true;
    lastSaveMs = juce::Time::getMillisecondCounter();

    const auto own = importCacheFile (pluginCacheFile(), false);
    teskLog ("cache: loaded " + juce::String (own.bundles) + " bundle(s), " + juce::String (own.types)
             + " plug-in(s), dropped " + juce::String (own.stale) + " stale");

    const auto ownFolder = tesk::userFolder();
    int seededBundles = 0;

    // Not recursive: only the directories directly beside the user folder whose names fit the
    // pattern.
    for (const auto& entry : juce::RangedDirectoryIterator (ownFolder.getParentDirectory(), false, "MOLV *",
                                                            juce::File::findDirectories))
    {
        const auto sibling = entry.getFile();

        if (sibling == ownFolder)
            continue;

        const auto seeded = importCacheFile (sibling.getChildFile (pluginCacheFile().getFileName()), true);

        if (seeded.bundles > 0)
        {
            teskLog ("cache: seeded " + juce::String (seeded.bundles) + " bundle(s), " + juce::String (seeded.types)
                     + " plug-in(s) from " + sibling.getFileName()
                     + " - already catalogued on this machine, so Tesk does not catalogue them again");
            seededBundles += seeded.bundles;
        }
    }

    // Seeded entries are not yet in the own file, so marking the cache dirty lets the next save
    // write them there.
    if (seededBundles > 0)
        enumerationCacheDirty = true;
}

int forgetVanishedBundles()
{
    std::vector<std::string> paths;

    {
        LockedEnumerationCache cache;

        // Not loaded yet: the load leaves such entries out itself.
        if (! enumerationCacheLoaded)
            return 0;

        paths.reserve (cache.enumerationCache().size());

        for (const auto& entry : cache.enumerationCache())
            paths.push_back (entry.first);
    }

    // Looked at without the lock: thousands of entries, and the message thread publishes
    // the plug-in list under it.
    std::vector<std::string> gone;

    // The key is decoded as UTF-8, the inverse of how it was made from the path.
    for (const auto& path : paths)
        if (! juce::File (juce::String::fromUTF8 (path.c_str(), (int) path.size())).exists())
            gone.push_back (path);

    if (gone.empty())
        return 0;

    int forgotten = 0;

    {
        LockedEnumerationCache cache;

        // A path another thread erased in the gap between the two locks erases nothing, so the
        // count covers only actual removals.
        for (const auto& path : gone)
            forgotten += (int) cache.enumerationCache().erase (path);

        if (forgotten > 0)
            cache.markEnumerationCacheDirty();
    }

    if (forgotten > 0)
        teskLog ("cache: forgot " + juce::String (forgotten) + " bundle(s) that are no longer there");

    return forgotten;
}

std::unique_ptr<juce::XmlElement> LockedEnumerationCache::createEnumerationCacheXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("TESKPLUGINCACHE");
    root->setAttribute ("version", 1);

    // Built from the back, each bundle put in front: appending walks the whole child list
    // every time, which made a save of thousands of bundles quadratic.
    const auto& cache = cacheMap();

    // Walking in reverse while prepending leaves bundles in the map's path order and each bundle's
    // types in their array order.
    for (auto it = cache.rbegin(); it != cache.rend(); ++it)
    {
        const auto& [path, entry] = *it;
        auto* bundle = new juce::XmlElement ("BUNDLE");
        bundle->setAttribute ("path", juce::String::fromUTF8 (path.c_str(), (int) path.size()));
        bundle->setAttribute ("modTime", juce::String (entry.modTime));

        for (int i = entry.types.size(); --i >= 0;)
            bundle->prependChildElement (entry.types.getReference (i).createXml().release());

        root->prependChildElement (bundle);
    }

    return root;
}

void LockedEnumerationCache::saveEnumerationCacheIfDue()
{
    // The unsigned subtraction survives the counter wrapping. For example, with lastSaveMs at
    // 4294967000 and the counter now at 2704, the difference is 3000, which is due.
    if (enumerationCacheDirty && juce::Time::getMillisecondCounter() - lastSaveMs >= cacheSaveIntervalMs)
        saveEnumerationCache();
}

void LockedEnumerationCache::saveEnumerationCache()
{
    if (! enumerationCacheDirty)
        return;

    // Stamped before writing, so after a failed write the timed save waits a full interval before
    // trying again, while the cache stays dirty.
    lastSaveMs = juce::Time::getMillisecondCounter();

    const auto file = pluginCacheFile();
    file.getParentDirectory().createDirectory();

    // The dirty flag is cleared only when the write succeeded, so a failure is retried by the next
    // save.
    if (tesk::replaceUserFileWithText (file, createEnumerationCacheXml()->toString(), "\r\n", "cache: FAILED to write "))
        enumerationCacheDirty = false;
}
}
