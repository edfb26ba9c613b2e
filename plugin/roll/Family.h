#pragma once

#include <juce_core/juce_core.h>

namespace tesk::roll
{
/** The effect family of a plug-in type. The order and the texts are part of the roll history
    file and the trace lines; values from mastering onwards are the utility families, which
    lose to any musical family named in the same category. */
enum class Family
{
    reverb, delay, modulation, distortion, pitch, filter, exotic, spatial,
    dynamics, eq, other, mastering, tools, restoration, analysis
};

/** The family's fixed text ("reverb" …), in static storage; "other" for a value out of range.
    Any thread. */
const char* familyName (Family family) noexcept;

/** Whether a category token (already lower-cased and trimmed) is one the roll knows; when it
    is, writes its family and returns true, otherwise leaves the family untouched. Any thread. */
bool familyForToken (const juce::String& token, Family& family);

/** Whether a lower-cased plug-in name holds one of the name keywords; the first keyword in
    table order decides ("echo" outranks "tape", "bitcrush" stands before "crush"). Any thread. */
bool familyForName (const juce::String& lowerCaseName, Family& family);

/** The family of a plug-in type from its name and category (a description's `name` and
    `category`, in that order): a musical category token first, then a utility one, then the
    name keywords, else other. Pure; any thread. */
Family familyOf (const juce::String& name, const juce::String& category);
}
