#pragma once

#include "catalogue/HelperConnection.h"

namespace tesk::scan
{
/** The number of helper connections (0 when there is no helper program). Creates the set,
    and logs how bundles will be opened, on first use. Any thread. */
int workerCount();

/** Asks helper connection `workerIndex` for a bundle's types, waiting up to timeoutMs for
    the answer, or until the cancellation is raised (`cancelled`). An index out of range
    gives `unavailable`. Job and batch threads, each with its own index. */
EnumerationResult enumerateBundle (int workerIndex, const juce::String& bundlePath, int timeoutMs,
                                   const tesk::Cancellation& cancellation);

/** Stops every helper process: requests waiting for an answer end as `cancelled`, then each
    helper is ended. Helpers start afresh when asked again later. Does nothing when no helper
    was ever asked for. Message thread (the last processor's destructor, before it waits for
    its job). */
void shutdownWorkers();

/** The process id of connection `workerIndex`'s helper, 0 when none runs. For tests. */
int helperProcessId (int workerIndex);
}
