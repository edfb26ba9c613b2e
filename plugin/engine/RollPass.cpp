/*
 * Pure steps of a roll pass: shuffle the candidate bundles, narrow them by a filter, cap how many
 * are opened, and set the acceptance threshold that falls across the planned bundles.
 */
#include "engine/RollPass.h"

namespace tesk
{
void shuffleBundles (juce::StringArray& bundles, juce::Random& random)
{
    // nextInt (i) returns 0..i-1, so an element may swap with itself; a list of 0 or 1 entries is
    // left as it is.
    for (int i = bundles.size(); i >= 2; --i)
        bundles.getReference (i - 1).swapWith (bundles.getReference (random.nextInt (i)));
}

juce::StringArray narrowToBundleFilter (const juce::StringArray& bundles, const juce::String& filter)
{
    if (filter.isEmpty())
        return bundles;

    juce::StringArray matching;

    for (auto& path : bundles)
        if (path.containsIgnoreCase (filter))
            matching.add (path);

    // A filter that matches nothing falls back to all the bundles rather than none.
    return matching.isEmpty() ? bundles : matching;
}

int plannedBundleCount (int candidates, bool pluginFilterSet) noexcept
{
    return pluginFilterSet ? candidates : juce::jmin (candidates, maxBundlesPerRoll);
}

double acceptanceThreshold (int index, int planned) noexcept
{
    // For example, with 5 planned the denominator is 4, so index 0 gives 0.6, index 2 gives 0.3
    // and index 4 gives 0. With 1 or 2 planned the denominator is 1.
    const auto denominator = (double) ((planned >= 3 ? planned : 2) - 1);
    return (1.0 - index / denominator) * 0.6;
}
}
