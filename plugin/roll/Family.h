#pragma once

#include <juce_core/juce_core.h>

namespace tesk::roll
{
/** The effect family of a plug-in type. The order is part of the file formats. */
enum class Family
{
    reverb, delay, modulation, distortion, pitch, filter, exotic, spatial,
    dynamics, eq, other, mastering, tools, restoration, analysis
};

/** The family's fixed text ("reverb" …); "other" for a value out of range. */
const char* familyName (Family family) noexcept;

/** The family of a plug-in type, from its name and category. */
Family familyOf (const juce::String& name, const juce::String& category);
}
