#pragma once

#include <juce_core/juce_core.h>

/*  Finding the test plug-ins of the zoo (built into TESK_ZOO_DIR) and making folders of them.

    Good effects: "Zoo Gain", "Zoo Delay", "Zoo Mono Filter", "Zoo Synth", "Zoo Misfit", "Zoo Settle"
    (a level that drops 40 dB a quarter second after activation); "Zoo Arp" has no audio bus.
    Failing when opened: "Zoo Crash", "Zoo Hang", "Zoo Flood" (slow but fine), "Zoo Garbage",
    "Zoo Empty", "Zoo Missing Library". Several classes: "Zoo Multi". Special names: "Tesk",
    "Quillow", "WaveShell-Zoo", "Ünï Fx". Renamed copies come from "Zoo Copy".

    Environment variables the zoo reads: ZOO_PROBE_FILE (each module appends its process id,
    one line, whenever it is opened or instantiated), ZOO_HANG_SECONDS, ZOO_DELAY_LATENCY,
    ZOO_MISFIT_MODE ("nan", "silence", "loud"). A test target that uses the zoo depends on the
    `zoo` CMake target.
*/
namespace tesk::test
{
/** The folder holding every zoo bundle. */
juce::File zooFolder();

/** One bundle of the zoo by name, e.g. zooBundle ("Zoo Gain") is ".../zoo/Zoo Gain.vst3". */
juce::File zooBundle (const juce::String& name);

/** Copies the named zoo bundles into a folder (created when missing), e.g. to make a scan
    folder holding exactly these. Returns the copies. */
juce::Array<juce::File> copyZooBundles (const juce::StringArray& names, const juce::File& folder);

/** Makes `count` renamed copies of the "Zoo Copy" bundle (or of another zoo bundle) in
    `folder`, named "<prefix> 0001.vst3" and on. Each copy of "Zoo Copy" reports its own file
    name as its plug-in name and derives its class id from it, so all are distinct plug-ins;
    copies of another bundle behave as it does under their new names. Returns the bundles in
    order. */
juce::Array<juce::File> makeRenamedCopies (const juce::File& folder, int count,
                                           const juce::String& prefix = "Zoo Copy",
                                           const juce::String& sourceBundle = "Zoo Copy");

/** The process ids written to a probe file so far, in order (empty when there is no file). */
juce::Array<int> readProbeFile (const juce::File& probeFile);
}
