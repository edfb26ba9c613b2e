#pragma once

#include "catalogue/BackgroundCataloguing.h"
#include "catalogue/EnumerationCache.h"
#include "roll/Eligibility.h"

namespace tesk
{
/** The rules of the plug-in list the editor offers for picking: which cached plug-in types
    are offered, their order, when a new list counts as a change, and how the background
    batches that fill the cache for it are paced. Pure functions over their inputs; any
    thread.
*/

/** Whether a type of a cached bundle may be offered: the bundle lies in one of the roots and
    the type is an offered effect (roll::isOfferedEffect). With no roots nothing is offered. */
bool isPickableDescription (const juce::PluginDescription& type,
                            const juce::String& bundlePath,
                            const juce::Array<juce::File>& roots,
                            const roll::BundleBarTest& isBarredBundle);

/** Every pickable type of the cache, bundles in the cache's key order and types in stored
    order, not yet sorted. The caller holds the enumeration-cache lock while the cache is
    shared. */
juce::Array<juce::PluginDescription> gatherPickableTypes (const std::map<std::string, scan::CachedBundle>& cache,
                                                          const juce::StringArray& scanRoots,
                                                          const roll::BundleBarTest& isBarredBundle);

/** Orders a list by maker, then by name, both ignoring case. */
void sortPluginList (juce::Array<juce::PluginDescription>& list);

/** Whether two lists hold the same plug-ins at the same positions (same file or identifier and
    unique ids); names, makers and categories are not compared. */
bool hasSameEntries (const juce::Array<juce::PluginDescription>& a,
                     const juce::Array<juce::PluginDescription>& b);

//==============================================================================
/** Bundles per list batch: two per helper process, or one at a time without helpers. */
int listBatchSize (int helperCount) noexcept;

/** The pause after a batch that opened bundles in this process, so the message thread that
    opened them gets room to breathe: 50 ms after a short batch, else half its duration,
    at most 2 s. */
int listBatchPauseMs (int batchDurationMs) noexcept;

/** Whether the chain of list batches goes on after this batch. It ends only when a batch
    found nothing to do; a batch its stop test cut short says nothing about completeness. */
bool listChainContinues (const scan::WarmResult& batch) noexcept;
}
