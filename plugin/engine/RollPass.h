#pragma once

#include <juce_core/juce_core.h>

namespace tesk
{
/** The pure rules of the roll worker's enumeration pass, in the order the pass uses them. */

/** The bundles most passes open: a wider search would keep the spin waiting too long. */
constexpr int maxBundlesPerRoll = 48;

/** Shuffles in place, Fisher-Yates from the back: for i from the size down to 2, element
    i - 1 swaps with element nextInt (i). */
void shuffleBundles (juce::StringArray& bundles, juce::Random& random);

/** The bundles whose path holds the filter text ignoring case, in their order; all of them
    when none does (or the filter is empty). */
juce::StringArray narrowToBundleFilter (const juce::StringArray& bundles, const juce::String& filter);

/** How many bundles the pass may open: every candidate with a plug-in filter, else at most
    maxBundlesPerRoll. */
int plannedBundleCount (int candidates, bool pluginFilterSet) noexcept;

/** The weight a draw from bundle `index` (from 0) must reach to be accepted: 0.6 at the first
    bundle falling to 0 at the last planned one; 0.6 throughout with a single planned bundle. */
double acceptanceThreshold (int index, int planned) noexcept;
}
