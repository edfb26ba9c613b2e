#pragma once

#include "roll/Family.h"

#include <vector>

namespace tesk::roll
{
/** What the chain holds now, as the roll's weighting sees it: the trimmed, lower-cased makers
    (no empty names, no duplicates) and one family per ready slot (duplicates kept). */
struct TeskContents
{
    juce::StringArray makers;
    std::vector<Family> families;
};
}
