#pragma once

#include "catalogue/RecordFiles.h"

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** Whether a bundle must not be opened: quarantined, or blacklisted by name. */
bool isBlacklistedBundle (const juce::String& bundlePath);

//==============================================================================
/** Guards the quarantine list and every read-modify-write of "scan-strikes.txt" and
    "scan-quarantine.txt". Only the log lock is ever taken inside it. */
juce::CriticalSection& quarantineLock();

/** Whether the (trimmed) path is quarantined; case counts. Any thread. */
bool isQuarantinedBundle (const juce::String& bundlePath);

/** The pair of log lines a strike writes, given the bundle path (quoted by the caller). */
struct StrikeMessages
{
    std::function<juce::String (const juce::String& path)> quarantined, struck;
};

/** Messages for a bundle that took this process down while it was opened in-process. */
const StrikeMessages& inProcessStrikeMessages();

/** Messages for a bundle that killed a helper process. */
const StrikeMessages& helperStrikeMessages();

/** One strike for a bundle that failed while being opened (its path is trimmed; an empty or
    already quarantined path is left alone). Takes the quarantine lock. Any thread. */
void strikeBundle (const juce::String& bundlePath, const StrikeMessages& messages);

/** Clears a bundle's strike after it opened cleanly. Any thread. */
void forgetStrike (const juce::String& bundlePath);

/** The quarantined paths, in the order they were quarantined. Any thread. */
juce::StringArray quarantinedBundlePaths();

//==============================================================================
/** The quarantine list and its record files, reached only through this object, which holds
    quarantineLock() for as long as it lives. Make one in the narrowest scope that needs it; a
    function that needs the lock held takes one by reference. Any thread; on one thread they
    nest.
*/
class LockedQuarantineRecords
{
public:
    LockedQuarantineRecords() = default;

    /** Reads the quarantine once per process and turns the markers left by processes that
        died while opening a bundle into strikes. */
    void loadQuarantineIfNeeded();

    /** One death while opening a bundle: a first strike, or quarantine on the second. For a
        trimmed, non-empty path that is not quarantined. */
    void applyStrike (const juce::String& bundlePath, const StrikeMessages& messages);

    /** Reads a record file, setting aside what cannot be kept (see RecordLines). */
    RecordLines readRecordLines (const juce::File& file);

private:
    const juce::ScopedLock lock { quarantineLock() };

    JUCE_DECLARE_NON_COPYABLE (LockedQuarantineRecords)
};
}
