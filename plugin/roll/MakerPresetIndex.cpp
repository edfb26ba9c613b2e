/*
 * Finds the presets that some makers keep in their own file formats for a plug-in type, and caches
 * the lists by plug-in key for the life of the process. getProprietaryPresetEntries first looks in
 * the cache under cacheLock. On a miss it calls findProprietaryPresetEntries, which checks the
 * maker, the name and the file identifier to choose among three searches over the shared and user
 * folders from makerPresetFolders. Two of the searches walk matching product folders for files
 * with a given extension; the third reads one JSON file per product and turns its presets into
 * entries. The same lock guards the cache map and the folder override that tests set.
 */
#include "roll/MakerPresetIndex.h"
#include "core/FolderWalk.h"
#include "core/Cancellation.h"
#include "core/SafeJson.h"
#include "core/UserFileReading.h"
#include "roll/Eligibility.h"
#include "roll/PresetNames.h"

#include <map>
#include <optional>

namespace tesk::roll
{
namespace
{
    // "PBPresets.json" nests about seven levels; anything far deeper is not one.

    juce::CriticalSection& cacheLock()
    {
        // A function-local static is built on first use, so it does not depend on the order in
        // which statics in different files are initialised.
        static juce::CriticalSection lock;
        return lock;
    }

    // Guarded by cacheLock(), like foldersForTesting.
    std::map<juce::String, std::vector<ProprietaryPresetEntry>>& cache()
    {
        // Keyed by plug-in key. An empty vector is stored as well, so a type with no presets is
        // not searched again.
        static std::map<juce::String, std::vector<ProprietaryPresetEntry>> entries;
        return entries;
    }

    // When set, every later makerPresetFolders call returns these folders in place of the fixed
    // paths.
    std::optional<MakerPresetFolders> foldersForTesting;

    // Every file with the extension below a folder, links followed, hidden ones included.
    void addPresetFiles (const juce::File& folder, const char* extension, int kind,
                         std::vector<ProprietaryPresetEntry>& entries)
    {
        walkFolderTree (folder, [&] (const std::string& path, const std::string& name)
        {
            // Only regular files whose names end in the extension become entries.
            if (! nameHasExtension (name, extension) || ! isRegularFilePath (path))
                return true;

            const juce::File file (juce::String::fromUTF8 (path.c_str(), (int) path.size()));
            const auto presetName = file.getFileNameWithoutExtension();

            // Names that looksLikeDefaultPreset accepts are left out.
            if (! looksLikeDefaultPreset (presetName))
            {
                ProprietaryPresetEntry entry;
                entry.kind = kind;
                entry.file = file;
                entry.presetName = presetName;
                entries.push_back (std::move (entry));
            }

            return false;
        });
    }

    void addArturiaPresets (const juce::String& productName, const MakerPresetFolders& folders,
                            std::vector<ProprietaryPresetEntry>& entries)
    {
        // This search covers only the shared roots; the ".vpreset" search below adds the user
        // roots.
        for (auto& root : folders.shared)
            for (auto& product : matchingProductDirectories (root.getChildFile ("Arturia"), productName))
                addPresetFiles (product.getChildFile ("Third Party/Native Instruments/presets"), ".nksf",
                                ProprietaryPresetEntry::nksFile, entries);
    }

    void addValhallaPresets (const juce::String& productName, const MakerPresetFolders& folders,
                             std::vector<ProprietaryPresetEntry>& entries)
    {
        // Shared roots come first and user roots after them, so entries from shared folders lead
        // the list.
        auto roots = folders.shared;
        roots.addArray (folders.user);

        for (auto& root : roots)
            for (auto& product : matchingProductDirectories (root.getChildFile ("Valhalla DSP, LLC"), productName))
                addPresetFiles (product, ".vpreset", ProprietaryPresetEntry::valhallaFile, entries);
    }

    void addGoodhertzPresets (const juce::String& productName, const MakerPresetFolders& folders,
                              std::vector<ProprietaryPresetEntry>& entries)
    {
        // A product name with no code has no file to look for.
        const auto code = goodhertzProductCode (productName);

        if (code.isEmpty())
            return;

        // The first shared folder that has the product's file: one file per product.
        for (auto& root : folders.shared)
        {
            // The path is the maker's folder, then the product code, then the fixed file name.
            const auto file = root.getChildFile ("Goodhertz").getChildFile (code).getChildFile ("PBPresets.json");

            if (! isRegularFilePath (file.getFullPathName().toStdString()))
                continue;

            // The read is capped at largestPresetFileBytes. A failed or oversized read adds
            // nothing, but it still ends the search, because the return below runs either way.
            const auto read = readTextFile (file, largestPresetFileBytes);

            if (read.ok())
                for (auto& entry : goodhertzPresetEntries (parseJsonSafely (read.text).value_or (juce::var()), code, file))
                    entries.push_back (std::move (entry));

            return;
        }
    }

    const juce::var& member (const juce::var& object, const char* name)
    {
        // A shared void value lets a missing member be returned by reference; a var that is not an
        // object also gets it.
        static const juce::var none;
        auto* dynamicObject = object.getDynamicObject();
        return dynamicObject != nullptr ? dynamicObject->getProperty (name) : none;
    }
}

//==============================================================================
MakerPresetFolders makerPresetFolders()
{
    {
        // The inner braces release the lock before the default folders are built.
        const juce::ScopedLock sl (cacheLock());

        if (foldersForTesting.has_value())
            return *foldersForTesting;
    }

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    MakerPresetFolders folders;
    folders.shared = { juce::File ("/usr/share"), juce::File ("/usr/local/share"), juce::File ("/opt") };
    folders.user = { home.getChildFile (".local/share"), home.getChildFile (".config"), home.getChildFile ("Documents") };
    return folders;
}

void setMakerPresetFoldersForTesting (const MakerPresetFolders& folders)
{
    const juce::ScopedLock sl (cacheLock());
    foldersForTesting = folders;
}

std::vector<juce::File> matchingProductDirectories (const juce::File& root, const juce::String& productName)
{
    std::vector<juce::File> matches;

    if (! root.isDirectory())
        return matches;

    for (auto& folder : root.findChildFiles (juce::File::findDirectories, false, "*"))
        if (productNamesMatch (folder.getFileName(), productName))
            matches.push_back (folder);

    return matches;
}

std::vector<ProprietaryPresetEntry> goodhertzPresetEntries (const juce::var& document,
                                                            const juce::String& productCode,
                                                            const juce::File& file)
{
    std::vector<ProprietaryPresetEntry> entries;
    // member on a non-object gives void, so a missing product key, or a document that is not an
    // object, reaches the isArray test and returns empty.
    const auto& sections = member (member (document, productCode.toRawUTF8()), "sections");

    if (! sections.isArray())
        return entries;

    // Counts every preset in every section, skipped ones included. For example, with sections of 2
    // and 3 presets, the third preset of the second section gets number 4.
    int runningNumber = 0;

    for (auto& section : *sections.getArray())
    {
        const auto& presets = member (section, "presets");

        // A section without a presets array adds no entries and does not advance the count.
        if (! presets.isArray())
            continue;

        for (auto& preset : *presets.getArray())
        {
            // The number is taken before the skip test below, so a skipped preset still uses up
            // its number.
            const auto number = runningNumber++;
            const auto name = member (preset, "name").toString();
            const auto& values = member (preset, "values");

            if (looksLikeDefaultPreset (name) || values.getDynamicObject() == nullptr)
                continue;

            ProprietaryPresetEntry entry;
            entry.kind = ProprietaryPresetEntry::goodhertzPreset;
            entry.file = file;
            entry.presetName = name;
            entry.indexInFile = number;
            entry.values = values;
            entries.push_back (std::move (entry));
        }
    }

    return entries;
}

std::vector<ProprietaryPresetEntry> findProprietaryPresetEntries (const juce::PluginDescription& description,
                                                                  const MakerPresetFolders& folders)
{
    std::vector<ProprietaryPresetEntry> entries;
    const auto& maker = description.manufacturerName;
    const auto& name = description.name;

    // The three tests are independent. A description that matches more than one maker collects
    // from each, appended in this order.
    if (maker.containsIgnoreCase ("Arturia") || description.fileOrIdentifier.containsIgnoreCase ("Arturia"))
        addArturiaPresets (name, folders, entries);

    if (maker.containsIgnoreCase ("Valhalla") || name.startsWithIgnoreCase ("Valhalla"))
        addValhallaPresets (name, folders, entries);

    if (maker.containsIgnoreCase ("Goodhertz") || name.startsWithIgnoreCase ("Ghz"))
        addGoodhertzPresets (name, folders, entries);

    return entries;
}

std::vector<ProprietaryPresetEntry> getProprietaryPresetEntries (const juce::PluginDescription& description)
{
    // The key is built from the file or identifier and the name, so two types in one file are
    // cached apart.
    const auto key = pluginKey (description.fileOrIdentifier, description.name);

    {
        const juce::ScopedLock sl (cacheLock());

        if (auto found = cache().find (key); found != cache().end())
            return found->second;
    }

    // Two callers missing the same key both look; the later store wins, and both lists agree.
    auto entries = findProprietaryPresetEntries (description, makerPresetFolders());

    // A walk given up because the processor is closing found only part: it is not kept.
    if (Cancellation::forThisThread().isCancelled())
        return entries;

    // The lock is taken again only to store; the disk walk above ran without it.
    const juce::ScopedLock sl (cacheLock());
    // operator[] replaces any list that another caller stored in the meantime.
    cache()[key] = entries;
    return entries;
}
}
