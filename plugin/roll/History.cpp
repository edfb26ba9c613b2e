/*
 * Keeps the process-wide roll history: recent plug-in keys, makers and families, newest first and
 * each capped. It is loaded lazily from an XML file beside the plug-in cache, and the file is
 * rewritten after every recorded roll. Readers get a copy under the lock. Recording counts the
 * rollable pool before taking the lock, then updates and writes the history while holding it.
 */
#include "roll/History.h"

#include "core/Log.h"
#include "core/UserFileReading.h"
#include "core/UserFiles.h"
#include "core/UserFileWriting.h"
#include "roll/Eligibility.h"
#include "roll/RollPool.h"

namespace tesk::roll
{
namespace
{
constexpr int makerCapacity = 3;
constexpr int familyCapacity = 3;

// Any earlier copy is removed before the entry goes to the front, and a capacity below 1 still
// keeps one entry. For example, with capacity 3, [a, b, c] plus c gives [c, a, b], and plus d
// gives [d, a, b].
void moveToFront (juce::StringArray& list, const juce::String& entry, int capacity)
{
    list.removeString (entry);
    list.insert (0, entry);
    list.removeRange (juce::jmax (1, capacity), list.size());
}

// One entry per line; trimming and dropping empty lines removes blank lines and stray spaces.
juce::StringArray readList (const juce::XmlElement& root, const char* tagName)
{
    juce::StringArray list;

    if (auto* element = root.getChildByName (tagName))
        list.addLines (element->getAllSubText().trim());

    list.trim();
    list.removeEmptyStrings (true);
    return list;
}

// The process-wide history and its file; each function below takes the lock itself.
juce::CriticalSection selectionHistoryLock;
History rollHistory;
bool rollHistoryLoaded = false;

// Callers hold selectionHistoryLock.
void loadRollHistoryIfNeeded()
{
    if (rollHistoryLoaded)
        return;

    // Set before reading, so a missing or broken file is not tried again in this process.
    rollHistoryLoaded = true;

    const auto file = rollHistoryFile();
    const auto [reason, root] = tesk::readXmlFile (file, maxRollHistoryFileBytes);

    // A missing file quietly gives an empty history; any other failure is reported through
    // refuseUserFile.
    if (root != nullptr)
        rollHistory = historyFromXml (*root);
    else if (reason != tesk::UnreadableReason::missing)
        tesk::refuseUserFile (file, reason, maxRollHistoryFileBytes, "roll: ", "starting with an empty history");
}
}

//==============================================================================
void History::remember (const juce::String& key, const juce::String& maker, Family family,
                        int pluginCapacity)
{
    if (key.isNotEmpty())
        moveToFront (plugins, key, pluginCapacity);

    if (maker.isNotEmpty())
        moveToFront (makers, maker, makerCapacity);

    // The family is recorded even when both the key and the maker are empty.
    moveToFront (families, familyName (family), familyCapacity);
}

int historyCapacityFor (int rollableTypes) noexcept
{
    // For example, 10 types give 4, 100 give 25, and 400 or more give 40.
    return rollableTypes < 16 ? 4 : juce::jmin (40, rollableTypes / 4);
}

std::unique_ptr<juce::XmlElement> historyToXml (const History& history)
{
    auto root = std::make_unique<juce::XmlElement> ("TESKROLLHISTORY");
    root->setAttribute ("version", 1);

    const auto addList = [&root] (const char* tagName, const juce::StringArray& list)
    {
        // Lines are joined with CRLF, which readList splits back into entries.
        root->createNewChildElement (tagName)->addTextElement (list.joinIntoString ("\r\n"));
    };

    addList ("PLUGINS", history.plugins);
    addList ("MAKERS", history.makers);
    addList ("FAMILIES", history.families);
    return root;
}

History historyFromXml (const juce::XmlElement& root)
{
    History history;

    // A root with another tag gives an empty history rather than a partial one.
    if (! root.hasTagName ("TESKROLLHISTORY"))
        return history;

    history.plugins = readList (root, "PLUGINS");
    history.makers = readList (root, "MAKERS");
    history.families = readList (root, "FAMILIES");
    return history;
}

juce::File rollHistoryFile()
{
    return pluginCacheFile().getSiblingFile ("roll-history.xml");
}

History currentRollHistory()
{
    const juce::ScopedLock lock (selectionHistoryLock);
    loadRollHistoryIfNeeded();
    return rollHistory;
}

void recordRollHistory (const juce::PluginDescription& description)
{
    // Counted before the history lock: the two locks are never held together.
    const auto capacity = historyCapacityFor (rollablePoolFromCache ({}).size());

    const juce::ScopedLock lock (selectionHistoryLock);
    loadRollHistoryIfNeeded();

    rollHistory.remember (pluginKey (description.fileOrIdentifier, description.name),
                          makerKey (description),
                          familyOf (description.name, description.category),
                          capacity);

    const auto file = rollHistoryFile();
    // Creates the folder, so the first write can succeed before the cache folder exists.
    file.getParentDirectory().createDirectory();

    // A failed write is reported with this prefix, and the history in memory stays updated either
    // way.
    tesk::replaceUserFileWithText (file, historyToXml (rollHistory)->toString(), nullptr, "roll: could not write ");
}
}
