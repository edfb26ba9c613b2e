#include "catalogue/Quarantine.h"
#include "catalogue/InFlightMarker.h"
#include "catalogue/RecordFiles.h"
#include "core/Log.h"

namespace tesk::scan
{
namespace
{
    juce::StringArray quarantinedBundles;
    bool quarantineLoaded = false;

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

void applyStrike (const juce::String& bundlePath, const StrikeMessages& messages)
{
    auto strikes = readRecordLines (strikesFile());

    if (strikes.contains (bundlePath))
    {
        strikes.removeString (bundlePath);

        // Another instance in a process of its own may have quarantined bundles since this one
        // read the file: rewriting it from this process's list alone would drop theirs.
        for (const auto& line : readRecordLines (quarantineFile()))
            if (const auto path = line.trim(); ! quarantinedBundles.contains (path))
                quarantinedBundles.add (path);

        if (! quarantinedBundles.contains (bundlePath))
            quarantinedBundles.add (bundlePath);
        writeRecordLines (quarantineFile(), quarantinedBundles);
        writeRecordLines (strikesFile(), strikes);
        teskLog (messages.quarantined (bundlePath));
    }
    else
    {
        strikes.add (bundlePath);
        writeRecordLines (strikesFile(), strikes);
        teskLog (messages.struck (bundlePath));
    }
}

void loadQuarantineIfNeeded()
{
    if (quarantineLoaded)
        return;

    quarantineLoaded = true;

    for (const auto& line : readRecordLines (quarantineFile()))
        quarantinedBundles.add (line.trim());

    for (const auto& leftover : takeLeftoverInFlightMarkers())
        if (leftover.isNotEmpty() && ! quarantinedBundles.contains (leftover))
            applyStrike (leftover, inProcessStrikeMessages());
}

bool isQuarantinedBundle (const juce::String& bundlePath)
{
    const juce::ScopedLock sl (quarantineLock());
    loadQuarantineIfNeeded();
    return quarantinedBundles.contains (bundlePath.trim());
}

juce::StringArray quarantinedBundlePaths()
{
    const juce::ScopedLock sl (quarantineLock());
    loadQuarantineIfNeeded();
    return quarantinedBundles;
}

void forgetStrike (const juce::String& bundlePath)
{
    const juce::ScopedLock sl (quarantineLock());
    const auto file = strikesFile();

    if (! file.existsAsFile())
        return;

    auto strikes = readRecordLines (file);
    const auto path = bundlePath.trim();

    if (strikes.contains (path))
    {
        strikes.removeString (path);
        writeRecordLines (file, strikes);
    }
}
}
