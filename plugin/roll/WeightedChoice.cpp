/*
 * Picks one plug-in type from the enumeration cache's pool by weighted random draw. chooseFromPool
 * first checks the pool against neededPoolSize. It then weighs each type with weightOfType: the
 * family's base weight, cut by history and by what the chain holds. It caps outliers and draws one
 * index from a single uniform number. selectFromCache gathers the pool, fetches the history only
 * afterwards, and logs when the pool is too small.
 */
#include "roll/WeightedChoice.h"

#include "core/Log.h"
#include "roll/Eligibility.h"
#include "roll/RollPool.h"

#include <algorithm>
#include <numeric>

namespace tesk::roll
{
namespace
{
// The floor keeps every weight positive, so any type can still be drawn and the total never
// reaches zero.
constexpr double weightFloor = 0.000001;

// Position 0 of the history list gets the strongest cut (×0.5), position 1 gets ×0.7, and every
// later position gets ×0.85.
double makerRecencyFactor (int position) noexcept
{
    return position == 0 ? 0.5 : position == 1 ? 0.7 : 0.85;
}

double familyRecencyFactor (int position) noexcept
{
    return position == 0 ? 0.55 : position == 1 ? 0.75 : 0.9;
}

double sumOf (const std::vector<double>& weights)
{
    return std::accumulate (weights.begin(), weights.end(), 0.0);
}
}

float baseWeight (Family family) noexcept
{
    switch (family)
    {
        case Family::reverb:
        case Family::delay:
        case Family::modulation:
        case Family::distortion:
        case Family::pitch:
        case Family::filter:
        case Family::exotic:        return 1.0f;
        case Family::spatial:       return 0.75f;
        case Family::dynamics:
        case Family::eq:
        case Family::other:         return 0.55f;
        case Family::mastering:     return 0.3f;
        case Family::tools:
        case Family::restoration:   return 0.25f;
        case Family::analysis:      return 0.1f;
    }

    // This line is reached only for a Family value outside the cases listed above, such as one
    // cast from an integer.
    return 0.55f;
}

double weightFor (const juce::String& key, const juce::String& maker, Family family,
                  const History& history, const TeskContents& contents)
{
    double weight = (double) baseWeight (family);

    // Example: in a history of 10, a key at index 0 is multiplied by 0.03, and a key at index 9 by
    // 9/10×0.45+0.03 = 0.435.
    if (const auto i = history.plugins.indexOf (key); i >= 0)
        weight *= (double) i / (double) juce::jmax (history.plugins.size(), 1) * 0.45 + 0.03;

    if (maker.isNotEmpty())
        if (const auto j = history.makers.indexOf (maker); j >= 0)
            weight *= makerRecencyFactor (j);

    if (const auto k = history.families.indexOf (familyName (family)); k >= 0)
        weight *= familyRecencyFactor (k);

    // Several slots of the same family still cut the weight only once.
    if (std::find (contents.families.begin(), contents.families.end(), family)
            != contents.families.end())
        weight *= 0.12;

    if (maker.isNotEmpty() && contents.makers.contains (maker))
        weight *= 0.6;

    // Worked example: reverb (1.0), key at index 5 of 10 (×0.255), maker at position 0 (×0.5),
    // chain holding a reverb (×0.12). That gives about 0.0153, above the floor.
    return juce::jmax (weight, weightFloor);
}

double weightOfType (const juce::PluginDescription& type, const History& history, const TeskContents& contents)
{
    return weightFor (pluginKey (type.fileOrIdentifier, type.name), makerKey (type),
                      familyOf (type.name, type.category), history, contents);
}

void capOutlierWeights (std::vector<double>& weights)
{
    if (weights.empty())
        return;

    for (int pass = 0; pass < 4; ++pass)
    {
        const auto total = sumOf (weights);
        if (total <= 0.0)
            return;

        // Example: weights {30,1,1,1} give a total of 33 and a cap of 24.75, so 30 drops to 24.75.
        // The later caps are about 20.81, 17.86 and 15.64. The loop ends after four passes even
        // though it is still lowering.
        const auto cap = 3.0 * total / (double) weights.size();
        bool lowered = false;

        for (auto& weight : weights)
        {
            if (weight > cap)
            {
                weight = cap;
                lowered = true;
            }
        }

        if (! lowered)
            return;
    }
}

size_t drawWeightedIndex (const std::vector<double>& weights, double uniform)
{
    if (weights.empty())
        return 0;

    const auto total = sumOf (weights);
    if (total <= 0.0)
        return 0;

    // Example: weights {1,2,1} with uniform 0.5 give remaining 2. Subtracting 1 leaves 1, and
    // subtracting 2 leaves -1, so index 1 is drawn.
    auto remaining = total * uniform;
    for (size_t i = 0; i < weights.size(); ++i)
    {
        remaining -= weights[i];
        if (remaining <= 0.0)
            return i;
    }

    return weights.size() - 1;
}

int neededPoolSize (int candidateBundles, int uncataloguedBundles) noexcept
{
    // Example: with 40 candidates, the threshold is jmax(10,2) = 10. Ten uncatalogued bundles give
    // 12, and eleven give 48. With 4 candidates, the threshold is 2, so 3 uncatalogued bundles
    // already give 48.
    if (candidateBundles <= 0 || uncataloguedBundles <= juce::jmax (candidateBundles / 4, 2))
        return 12;

    return 48;
}

PoolChoice chooseFromPool (const juce::Array<juce::PluginDescription>& pool,
                           int candidateBundles, int uncataloguedBundles,
                           const TeskContents& contents,
                           const std::function<History()>& historySource,
                           juce::Random& random)
{
    PoolChoice result;

    // A pool that is too small leaves chosen empty and fills only the log line.
    if (pool.size() < neededPoolSize (candidateBundles, uncataloguedBundles))
    {
        result.notUsingCacheLine = "roll: not using the cache yet - " + juce::String (pool.size())
                                 + " plug-in(s) known, " + juce::String (uncataloguedBundles)
                                 + " of " + juce::String (candidateBundles)
                                 + " bundle(s) still uncatalogued";
        return result;
    }

    // The history is fetched only past the size check. A null source gives an empty history, which
    // means no recency cuts.
    const auto history = historySource != nullptr ? historySource() : History{};

    std::vector<double> weights;
    weights.reserve ((size_t) pool.size());

    for (auto& type : pool)
        weights.push_back (weightOfType (type, history, contents));

    capOutlierWeights (weights);
    // neededPoolSize is at least 12, so the pool is non-empty here and the drawn index is valid.
    result.chosen = pool.getReference ((int) drawWeightedIndex (weights, random.nextDouble()));
    return result;
}

std::optional<juce::PluginDescription> selectFromCache (juce::Random& random,
                                                        const juce::String& pluginFilter,
                                                        const TeskContents& contents,
                                                        int candidateBundles,
                                                        int uncataloguedBundles)
{
    // The pool is copied out under the cache lock; the history lock is taken only after
    // that lock is released, as the two are never held together.
    const auto pool = rollablePoolFromCache (pluginFilter);
    auto choice = chooseFromPool (pool, candidateBundles, uncataloguedBundles, contents,
                                  [] { return currentRollHistory(); }, random);

    if (choice.notUsingCacheLine.isNotEmpty())
        teskLog (choice.notUsingCacheLine);

    return std::move (choice.chosen);
}
}
