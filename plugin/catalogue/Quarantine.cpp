/*
 * Keeps this process's quarantine list and the strike record behind it. A bundle that dies once
 * while being opened gets a line in the strikes file. A second death moves it into the quarantine
 * file and the in-memory list, and it is not opened again. Every lookup or change builds a
 * LockedQuarantineRecords, which holds quarantineLock() while it lives, so the static list, set
 * and loaded flag are only touched under that lock. The first lookup reads the quarantine file
 * once and turns in-flight markers left by dead processes into strikes. A strike becomes a
 * quarantine only once the quarantine file has been written.
 */
#include "catalogue/Quarantine.h"
#include "catalogue/InFlightMarker.h"
#include "catalogue/RecordFiles.h"
#include "core/Log.h"
#include "core/UserFiles.h"

#include <unordered_set>

namespace tesk::scan
{
namespace
{
    // In the order quarantined, and as a set for the look-ups made for every candidate bundle.
    // Touched only while a LockedQuarantineRecords lives.
    juce::StringArray quarantinedBundles;
    // Holds the same trimmed paths as quarantinedBundles, compared with case, so a bundle spelled
    // with other capitals is a different entry.
    std::unordered_set<juce::String> quarantinedSet;
    bool quarantineLoaded = false;

    // The unused records parameter makes the caller prove it holds the lock. A path already
    // present is ignored, so the list keeps the order of first quarantine.
    void addQuarantined (LockedQuarantineRecords&, const juce::String& path)
    {
        if (quarantinedSet.insert (path).second)
            quarantinedBundles.add (path);
    }

    juce::String quotedPath (const juce::String& path)
    {
        return "\"" + path + "\"";
    }
}

juce::CriticalSection& quarantineLock()
{
    static juce::CriticalSection lock;
    return lock;
}

const StrikeMessages& inProcessStrikeMessages()
{
    // Built once, on first use, and shared by every caller.
    static const StrikeMessages messages {
        [] (const juce::String& path)
        {
            return "scan: QUARANTINED " + quotedPath (path)
                 + " - the second time cataloguing it did not return, so it takes this host down with it. "
                   "It will not be enumerated again. Delete its line from "
                 + quarantineFile().getFullPathName() + " to retry it.";
        },
        [] (const juce::String& path)
        {
            return "scan: " + quotedPath (path)
                 + " was being catalogued when this host last died. Noted, not blocked - a force-quit looks the "
                   "same from here. If it happens again with the same bundle, that bundle is quarantined.";
        }
    };
    return messages;
}

const StrikeMessages& helperStrikeMessages()
{
    static const StrikeMessages messages {
        [] (const juce::String& path)
        {
            return "scan: QUARANTINED " + quotedPath (path)
                 + " - the second time opening it killed the scanner. It will not be enumerated again. "
                   "Delete its line from " + quarantineFile().getFullPathName() + " to retry it.";
        },
        [] (const juce::String& path)
        {
            return "scan: opening " + quotedPath (path)
                 + " killed the scanner. Noted, not blocked - a DAW quitting mid-scan looks the same from here. "
                   "Once more and it is quarantined.";
        }
    };
    return messages;
}

void strikeBundle (const juce::String& bundlePath, const StrikeMessages& messages)
{
    // Trimmed here so " /x.vst3" and "/x.vst3" count against one bundle.
    const auto trimmed = bundlePath.trim();

    if (trimmed.isEmpty())
        return;

    LockedQuarantineRecords records;
    records.loadQuarantineIfNeeded();

    // A bundle already quarantined gets no strike and causes no file write.
    if (quarantinedSet.count (trimmed) > 0)
        return;

    // Makes sure the folder exists so the first strike of a fresh install can be written.
    tesk::userFolder().createDirectory();
    records.applyStrike (trimmed, messages);
}

void LockedQuarantineRecords::applyStrike (const juce::String& bundlePath, const StrikeMessages& messages)
{
    // Read afresh on every strike, never cached, so strikes written by other processes since then
    // still count.
    const auto strikesRead = readRecordLines (strikesFile());

    // When the file could neither be read nor set aside, nothing is written, so none of its lines
    // are lost.
    if (! strikesRead.mayRewrite)
    {
        teskLog ("scan: FAILED to record a strike against " + quotedPath (bundlePath) + " - "
                 + strikesFile().getFullPathName() + " cannot be rewritten safely");
        return;
    }

    auto strikes = strikesRead.lines;

    // Second strike. Example: the file holds "/x.vst3" and a strike comes for "/x.vst3". It is
    // dropped from the strikes, merged into the quarantine list, the quarantine file is written,
    // and only then are the strikes rewritten without it.
    if (strikes.contains (bundlePath))
    {
        strikes.removeString (bundlePath);

        // Another instance in a process of its own may have quarantined bundles since this one
        // read the file: rewriting it from this process's list alone would drop theirs.
        const auto inFile = readRecordLines (quarantineFile());

        for (const auto& line : inFile.lines)
            addQuarantined (*this, line.trim());

        addQuarantined (*this, bundlePath);

        // The strike goes only once the quarantine it became is on disk: otherwise the next
        // start would find neither and count the bundle's deaths from zero again.
        if (! inFile.mayRewrite)
        {
            teskLog ("scan: FAILED to record the quarantine of " + quotedPath (bundlePath) + " - "
                     + quarantineFile().getFullPathName() + " cannot be rewritten safely; its strike is kept");
            return;
        }

        if (! writeRecordLines (quarantineFile(), quarantinedBundles))
        {
            teskLog ("scan: FAILED to record the quarantine of " + quotedPath (bundlePath)
                     + " - it is not opened again in this process, and its strike is kept");
            return;
        }

        // The result goes unchecked. A strike left behind for a quarantined bundle is never
        // counted again, because quarantined paths are skipped before any strike.
        writeRecordLines (strikesFile(), strikes);
        teskLog (messages.quarantined (bundlePath));
    }
    else
    {
        // First strike. It is appended and written, and the write's result is not checked.
        strikes.add (bundlePath);
        writeRecordLines (strikesFile(), strikes);
        teskLog (messages.struck (bundlePath));
    }
}

void LockedQuarantineRecords::loadQuarantineIfNeeded()
{
    if (quarantineLoaded)
        return;

    // Set before reading, so a file that reads as empty or fails is not read again in this
    // process.
    quarantineLoaded = true;

    for (const auto& line : readRecordLines (quarantineFile()).lines)
        addQuarantined (*this, line.trim());

    // A marker for a bundle that already has a strike quarantines it here. Markers for quarantined
    // bundles are dropped.
    for (const auto& leftover : takeLeftoverInFlightMarkers())
        if (leftover.isNotEmpty() && quarantinedSet.count (leftover) == 0)
            applyStrike (leftover, inProcessStrikeMessages());
}

bool isQuarantinedBundle (const juce::String& bundlePath)
{
    LockedQuarantineRecords records;
    records.loadQuarantineIfNeeded();
    // Only the argument is trimmed, and the comparison keeps case.
    return quarantinedSet.count (bundlePath.trim()) > 0;
}

juce::StringArray quarantinedBundlePaths()
{
    LockedQuarantineRecords records;
    records.loadQuarantineIfNeeded();
    // Returns a copy taken under the lock, so the caller may keep it after the lock is released.
    return quarantinedBundles;
}

void forgetStrike (const juce::String& bundlePath)
{
    // Does not load the quarantine. It takes the lock only so the strikes file is read and
    // rewritten as one step.
    LockedQuarantineRecords records;
    const auto file = strikesFile();
    auto read = records.readRecordLines (file);
    const auto path = bundlePath.trim();

    // Writes only when the path really had a strike, so a clean open of an unstruck bundle costs
    // no write.
    if (read.mayRewrite && read.lines.contains (path))
    {
        read.lines.removeString (path);
        writeRecordLines (file, read.lines);
    }
}
}
