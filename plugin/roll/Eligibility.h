#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tesk::roll
{
/** Answers whether a bundle path is barred from being opened (the catalogue's blacklist and
    quarantine in the program; a table in tests). */
using BundleBarTest = std::function<bool (const juce::String& bundlePath)>;

/** Whether a plug-in type is an instrument rather than an effect: flagged as one, or named by
    an instrument word in a category without an "fx" token, or the one known drum plug-in that
    describes itself as an effect. Instruments are never rolled nor listed. Pure; any thread. */
bool looksLikeInstrumentDescription (const juce::PluginDescription& description);

/** Whether a plug-in type has neither an audio input nor an audio output (a MIDI-only effect
    such as an arpeggiator): in an audio chain its slot could only pass the sound on
    untouched. Pure; any thread. */
bool hasNoAudio (const juce::PluginDescription& description);

/** Whether a plug-in type is one Tesk offers at all, by roll or from the plug-in list: not this
    product itself (by bundle or by name), not in a barred bundle (the bar test may be empty),
    not an instrument and not without audio. Pure over the bar test; any thread. */
bool isOfferedEffect (const juce::PluginDescription& description, const BundleBarTest& isBarredBundle);

/** Whether a plug-in type may be rolled: an offered effect, its name holding the plug-in filter
    (when not empty), and not one of the virtual-room monitoring plug-ins that only make sense
    on headphones.
    Any thread; the caller may hold the enumeration-cache lock but never the quarantine lock,
    which the catalogue's bar test takes. */
bool isRollableDescription (const juce::PluginDescription& description,
                            const juce::String& pluginFilter);

/** The same rules with the bar test given: the pure core of the function above. */
bool isRollableDescription (const juce::PluginDescription& description,
                            const juce::String& pluginFilter,
                            const BundleBarTest& isBarredBundle);

/** The identity of a plug-in type in the roll history and the makers' preset index: the file
    or identifier, "|" and the name, all lower-cased, nothing trimmed. Pure; any thread. */
juce::String pluginKey (const juce::String& fileOrIdentifier, const juce::String& name);

/** A type's maker as the roll history and the chain's contents hold it: trimmed and
    lower-cased (may be empty). Pure; any thread. */
juce::String makerKey (const juce::PluginDescription& description);
}
