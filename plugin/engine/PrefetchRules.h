#pragma once

#include "catalogue/BackgroundCataloguing.h"
#include "roll/Eligibility.h"

namespace tesk
{
/** The rules of the prefetch of the next roll: whether one may start, how large its batches
    are, what follows each warming pass, and whether a prefetched pick may still be loaded.
    Pure functions over their inputs; any thread.
*/

/** Bundles per catalogue batch of the prefetch: the configured number (at most 64), or, when
    none is configured (below 1), two per helper process, or one at a time without helpers. */
int prefetchBatchSize (int configured, int helperCount) noexcept;

//==============================================================================
/** What the delayed call of a prefetch does when it fires. */
enum class PrefetchStart
{
    start,      // choose the next roll's plug-in now
    none,       // nothing, until the next installation asks again
    putOff      // wait another delay (the host is playing)
};

/** A waiting pick needs no other; a slot that is rolling or loading will be installed and
    ask again itself; a playing host is not to be disturbed by bundles being opened. */
PrefetchStart decidePrefetchStart (bool pickWaiting, bool slotBusy, bool hostPlaying) noexcept;

//==============================================================================
/** The most warming passes one prefetch runs, counting only passes that handled bundles. */
constexpr int maxWarmingPasses = 4000;

/** What follows one warming pass of the prefetch. */
struct WarmingVerdict
{
    bool goOn = false;              // pause, then run another pass
    bool catalogueComplete = false; // log that every bundle is known (only when not going on)
    int pauseMs = 0;
};

/** After a pass that took passMs and followed passesBefore counted passes: a pass that handled
    nothing ends the passes, and says the catalogue is complete only when earlier passes
    catalogued something and this one was not cut short by its stop test; the 4000th counted
    pass ends them quietly; otherwise a pause proportional to the pass (see warmingPauseMs). */
WarmingVerdict judgeWarmingPass (const scan::WarmResult& pass, int passesBefore, int passMs, bool withHelpers) noexcept;

/** The pause after a pass that handled bundles. With helpers the bundles were opened in other
    processes: an eighth of the pass (at most 500 ms), none after a pass of 7 ms or less.
    Without helpers they were opened on the message thread: as long as the pass, 250 to
    4000 ms, so the interface gets at least as much time as the bundles took. */
int warmingPauseMs (int passMs, bool withHelpers) noexcept;

//==============================================================================
/** Whether a prefetched pick may still be loaded when a roll takes it out: its bundle still
    exists, lies in one of the scan roots and is not barred. Otherwise the roll searches. The
    bar test may be empty. */
bool isPrefetchedPickUsable (const juce::PluginDescription& pick, bool bundleExists,
                             const juce::StringArray& scanRoots, const roll::BundleBarTest& isBarredBundle);
}
