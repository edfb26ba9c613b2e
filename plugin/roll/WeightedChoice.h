#pragma once

#include "roll/History.h"
#include "roll/TeskContents.h"

#include <functional>
#include <optional>
#include <vector>

namespace tesk::roll
{
/** How likely a family is rolled before history and chain are weighed: the musical families
    fully, utilities much less. Single precision on purpose (the figures are widened from it).
    Pure. */
float baseWeight (Family family) noexcept;

/** The weight of one plug-in type: its family's base weight, lowered when the type, its maker
    or its family came up recently and when the chain already holds its family or maker; never
    below 0.000001. The maker is trimmed and lower-cased (may be empty). Pure; any thread. */
double weightFor (const juce::String& key, const juce::String& maker, Family family,
                  const History& history, const TeskContents& contents);

/** The weight of a plug-in type as both roads of a roll weigh it: weightFor its key, its maker
    and its family. Pure; any thread. */
double weightOfType (const juce::PluginDescription& type, const History& history, const TeskContents& contents);

/** Caps outliers so one type cannot crowd out a pool: up to four passes, each lowering every
    weight above three times the mean of the current weights; a pass only follows one that
    lowered something. Pure. */
void capOutlierWeights (std::vector<double>& weights);

/** The entry a uniform number in [0, 1) lands on when the weights are laid end to end: the
    first entry whose running sum reaches uniform × total; the first entry when the total is
    not positive, the last when rounding leaves the number beyond the end. Pure. */
size_t drawWeightedIndex (const std::vector<double>& weights, double uniform);

/** How many eligible cached types the cache must know before a roll trusts it: 12, or 48
    while more than a quarter of the candidate bundles (and more than two) are uncatalogued.
    Pure. */
int neededPoolSize (int candidateBundles, int uncataloguedBundles) noexcept;

/** What a choice from a pool came to: the chosen type, or the log line saying why the cache
    is not used yet. */
struct PoolChoice
{
    std::optional<juce::PluginDescription> chosen;
    juce::String notUsingCacheLine;
};

/** The choice from a gathered pool: checks the pool is large enough, then weighs every entry
    against the history (asked for only when the pool is used) and the chain, caps outliers
    and draws with one nextDouble of the random source. No lock; any thread. */
PoolChoice chooseFromPool (const juce::Array<juce::PluginDescription>& pool,
                           int candidateBundles, int uncataloguedBundles,
                           const TeskContents& contents,
                           const std::function<History()>& historySource,
                           juce::Random& random);

/** A weighted choice among the rollable types the enumeration cache knows inside the scan
    roots; nothing (and a log line) while the cache does not know enough of them. The
    processor's job thread; holds the enumeration-cache lock only while the pool is gathered,
    then the roll-history lock only while the history is copied. */
std::optional<juce::PluginDescription> selectFromCache (juce::Random& random,
                                                        const juce::String& pluginFilter,
                                                        const TeskContents& contents,
                                                        int candidateBundles,
                                                        int uncataloguedBundles);
}
