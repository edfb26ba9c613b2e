#pragma once

#include "core/UserFileReading.h"

#include <juce_core/juce_core.h>

namespace tesk
{
/** The settings file the framework's standalone wrapper keeps for an application of this
    name ("~/.config/Tesk.settings" here): its device set-up, window position and the
    processor's saved state. */
juce::File standaloneSettingsFile (const juce::String& applicationName);

/** The largest settings file handed to the wrapper: it holds the whole chain's saved state,
    plug-ins' own states included. */
constexpr juce::int64 maxStandaloneSettingsBytes = 256 * 1024 * 1024;

/** Why the wrapper must not be given this settings text: it is no XML document, or the
    document, an XML value stored inside it, or the processor state it carries is nested too
    deeply or declares a document type (the framework reads each of them recursively).
    `none` when it is safe. Pure. */
UnreadableReason checkStandaloneSettingsText (const juce::String& text);

/** Runs before the wrapper reads its settings: a file it could hang on (a FIFO, a device),
    that is too large, or whose text is refused above is set aside with a log line naming
    it, and the application starts with default settings. Message thread, before the
    wrapper starts. */
void setAsideUnsafeStandaloneSettings (const juce::File& settingsFile);
}
