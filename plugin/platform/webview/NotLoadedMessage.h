#pragma once

#include <juce_core/juce_core.h>

namespace tesk::webview
{
/** The page the web view shows in place of a page that could not be loaded: what failed, the
    address, and where Tesk's log is, all as plain text (every character of the address and the
    reason is escaped, so neither can add markup or script). Pure. */
juce::String notLoadedMessage (const juce::String& address, const juce::String& why, const juce::File& logFile);
}
