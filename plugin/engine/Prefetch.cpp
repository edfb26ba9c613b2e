/*
 * Guards the single prefetched pick with prefetchLock, and uses the drop count as an epoch. If
 * store() is handed an epoch read before a drop, it refuses the pick.
 */
#include "engine/Prefetch.h"

namespace tesk
{
std::optional<juce::PluginDescription> Prefetch::take()
{
    std::optional<juce::PluginDescription> pick;
    const juce::ScopedLock pl (prefetchLock);
    // The swap leaves prefetched empty, so a second take() returns nothing.
    pick.swap (prefetched);
    return pick;
}

bool Prefetch::hasPick() const
{
    const juce::ScopedLock pl (prefetchLock);
    return prefetched.has_value();
}

int Prefetch::pickEpoch() const
{
    const juce::ScopedLock pl (prefetchLock);
    return drops;
}

bool Prefetch::store (const juce::PluginDescription& pick, int epoch)
{
    const juce::ScopedLock pl (prefetchLock);

    // For example, pickEpoch() returns 0, a drop raises drops to 1, and store (pick, 0) then
    // returns false.
    if (epoch != drops)
        return false;

    prefetched = pick;
    return true;
}

std::optional<juce::PluginDescription> Prefetch::drop()
{
    std::optional<juce::PluginDescription> pick;
    const juce::ScopedLock pl (prefetchLock);
    ++drops;
    pick.swap (prefetched);
    return pick;
}
}
