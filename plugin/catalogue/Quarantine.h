#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** Whether a bundle must not be opened: quarantined, or blacklisted by name. */
bool isBlacklistedBundle (const juce::String& bundlePath);

//==============================================================================
/** Guards the quarantine list and every read-modify-write of "scan-strikes.txt" and
    "scan-quarantine.txt". Only the log lock is ever taken inside it. */
juce::CriticalSection& quarantineLock();

/** Reads the quarantine once per process and turns the markers left by processes that died
    while opening a bundle into strikes. The caller holds quarantineLock(). */
void loadQuarantineIfNeeded();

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

/** One death while opening a bundle: a first strike, or quarantine on the second. For a
    trimmed, non-empty path that is not quarantined. The caller holds quarantineLock(). */
void applyStrike (const juce::String& bundlePath, const StrikeMessages& messages);

/** Clears a bundle's strike after it opened cleanly. Any thread. */
void forgetStrike (const juce::String& bundlePath);

/** The quarantined paths, in the order they were quarantined. Any thread. */
juce::StringArray quarantinedBundlePaths();
}
