#include "roll/Family.h"

namespace tesk::roll
{
const char* familyName (Family family) noexcept
{
    static const char* const names[] = { "reverb", "delay", "modulation", "distortion", "pitch",
                                         "filter", "exotic", "spatial", "dynamics", "eq", "other",
                                         "mastering", "tools", "restoration", "analysis" };
    const auto index = (int) family;
    return index >= 0 && index < (int) std::size (names) ? names[index] : "other";
}

Family familyOf (const juce::String&, const juce::String&)
{
    return Family::other;
}
}
