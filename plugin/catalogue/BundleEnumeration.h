#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tesk::scan
{
/** The plug-in types of one VST3 bundle: from a fresh cache entry (fromCache true), else from
    helper process `workerIndex`, else opened on the message thread behind this process's
    in-flight marker. A helper lost on the bundle strikes it (the second time quarantines it)
    and gives no types; a quarantined bundle gives no types and is never opened. A fresh
    answer is stored in the cache unless the stop test is true by then, and the cache file is
    written when it was last written a few seconds ago or more. Any thread; callers off the
    message thread wait in 100 ms steps and give up when their stop test turns true, and a
    helper's answer is waited for until the calling thread's cancellation is raised. */
juce::Array<juce::PluginDescription> enumerateBundleCached (const juce::String& bundlePath, bool& fromCache,
                                                            const std::function<bool()>& shouldStop,
                                                            int workerIndex);

/** The helper's answer time-out from the value of "TESK_SCAN_TIMEOUT_MS": read leniently
    (no number reads as 0), default 60000, kept within 5000..600000 ms. Pure. */
int scanTimeoutFrom (const juce::String& value, bool isSet);

/** The helper's answer time-out now, from the environment. Any thread. */
int scanTimeoutMs();
}
