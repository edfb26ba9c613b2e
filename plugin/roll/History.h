#pragma once

#include "roll/Family.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk::roll
{
/** The plug-ins, makers and families installed fresh most recently, newest first and without
    duplicates, so a roll makes them less likely to come up again. Kept process-wide and in
    "roll-history.xml" beside the catalogue cache. */
struct History
{
    juce::StringArray plugins;   // plug-in keys; as many as the capacity of the last recording
    juce::StringArray makers;    // trimmed, lower-cased; at most 3
    juce::StringArray families;  // family texts; at most 3

    /** Moves the key, the maker (unless empty) and the family's text to the front of their
        lists and trims the lists to the capacity (at least 1) and to 3. The caller holds the
        roll-history lock when this is the process-wide history. */
    void remember (const juce::String& key, const juce::String& maker, Family family,
                   int pluginCapacity);
};

/** How many plug-in keys the history keeps, from the number of rollable cached types:
    a quarter of them, between 4 and 40. Pure. */
int historyCapacityFor (int rollableTypes) noexcept;

/** The history's file form: root TESKROLLHISTORY (version 1) with PLUGINS, MAKERS and
    FAMILIES, each list joined with CR LF as the element's only text. Pure. */
std::unique_ptr<juce::XmlElement> historyToXml (const History& history);

/** Reads a history from a parsed document: an empty history when the root is not
    TESKROLLHISTORY (tag compared ignoring case); a missing list stays empty; entries are
    trimmed and blank ones dropped, but no length limit applies. Pure. */
History historyFromXml (const juce::XmlElement& root);

/** "roll-history.xml" beside the enumeration cache file. */
juce::File rollHistoryFile();

/** The largest history file read: a written one holds at most 46 entries, some 10 KiB, and
    every entry read is looked up for every plug-in type a roll weighs. */
constexpr juce::int64 maxRollHistoryFileBytes = 64 * 1024;

/** A copy of the process-wide history, read from its file on the first use in the process.
    Any thread except the audio thread; takes the roll-history lock briefly, so never call it
    while holding the enumeration-cache lock or a preset index lock. */
History currentRollHistory();

/** Records one freshly installed plug-in type: sizes the key list from the rollable cached
    types, remembers the type and rewrites "roll-history.xml" whole; a failed write is logged
    and the in-memory history keeps the entry. Message thread (the installation); takes the
    enumeration-cache lock and then, separately, the roll-history lock. */
void recordRollHistory (const juce::PluginDescription& description);
}
