/*
 * Keeps one process-wide set of helper connections, made lazily on first use, and sends requests,
 * shut-down and process-id queries to a connection by index. The set is empty when there is no
 * helper program, so every request then answers unavailable. Shut-down raises Connection's
 * shutdown generation before stopping each connection, and does nothing when the set was never
 * made.
 */
#include "catalogue/HelperWorkers.h"
#include "catalogue/HelperProgram.h"
#include "core/Log.h"
#include "core/ThreadRules.h"

namespace tesk::scan
{
namespace
{
    // Set once the connection set exists: shut-down must not make it (a host that only creates
    // and destroys Tesk to read its description starts nothing).
    std::atomic<bool> workersMade { false };

    juce::OwnedArray<Connection>& workers()
    {
        // A static local is initialised once even when several threads call first, so the set and
        // its log line come once per process.
        static juce::OwnedArray<Connection> connections = []
        {
            workersMade = true;
            juce::OwnedArray<Connection> created;
            const auto helper = helperExecutable();

            if (! helper.existsAsFile())
            {
                teskLog ("scan: no helper process found next to the plug-in - bundles will be opened in this process, "
                         "which is slower and holds the interface while it happens");
                return created;
            }

            const auto count = configuredHelperCount();

            for (int i = 0; i < count; ++i)
                created.add (new Connection());

            teskLog ("scan: opening bundles in " + juce::String (count) + " helper process(es) - " + helper.getFullPathName());
            return created;
        }();

        return connections;
    }
}

int workerCount()
{
    return workers().size();
}

EnumerationResult enumerateBundle (int workerIndex, const juce::String& bundlePath, int timeoutMs,
                                   const tesk::Cancellation& cancellation)
{
    auto& set = workers();

    // The unsigned cast turns a negative index into a huge one, so a single comparison rejects
    // both ends.
    if ((unsigned int) workerIndex >= (unsigned int) set.size())
        return { EnumerationStatus::unavailable, {} };

    return set.getUnchecked (workerIndex)->request (helperExecutable(), bundlePath, timeoutMs, cancellation);
}

void shutdownWorkers()
{
    TESK_ASSERT_MESSAGE_THREAD;

    if (! workersMade)
        return;

    auto& set = workers();
    ++Connection::shutdownGeneration();

    for (auto* connection : set)
        connection->cancelAndStop();
}

int helperProcessId (int workerIndex)
{
    auto& set = workers();
    return (unsigned int) workerIndex < (unsigned int) set.size() ? set.getUnchecked (workerIndex)->helperProcessId() : 0;
}
}
