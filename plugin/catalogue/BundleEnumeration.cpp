/*
 * Gets a bundle's plug-in types in order of preference: from a cache entry taken at its current
 * modification time, then from a helper process, then by opening the bundle in this process on the
 * message thread. The helper's outcome decides strikes: a success forgets the bundle's strike, a
 * lost helper strikes it, and a cancellation gives nothing. New answers go into the shared cache,
 * whose file is saved when due. The helper's time-out comes from the environment and is clamped.
 */
#include "catalogue/BundleEnumeration.h"
#include "catalogue/BundleTime.h"
#include "catalogue/EnumerationCache.h"
#include "catalogue/HelperWorkers.h"
#include "catalogue/InProcessOpening.h"
#include "catalogue/Quarantine.h"
#include "core/Log.h"
#include "core/UserFiles.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace tesk::scan
{
namespace
{
    bool stopRequested (const std::function<bool()>& shouldStop)
    {
        return shouldStop != nullptr && shouldStop();
    }

    // Shared by the opening on the message thread and a caller that may give up waiting:
    // whichever finishes last frees it. No types when the bundle threw.
    struct Shared
    {
        juce::WaitableEvent done;
        std::optional<juce::Array<juce::PluginDescription>> types;
    };

    std::optional<juce::Array<juce::PluginDescription>> openInThisProcess (const juce::String& path,
                                                                           const std::function<bool()>& shouldStop)
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

        // With no message manager, or already on the message thread, the bundle is opened here
        // directly.
        if (messageManager == nullptr || messageManager->isThisTheMessageThread())
            return openBundleInThisProcess (path);

        // Shared ownership lets the posted opening still write its result after a caller has given
        // up and returned.
        auto shared = std::make_shared<Shared>();

        juce::MessageManager::callAsync ([path, shared]
        {
            shared->types = openBundleInThisProcess (path);
            shared->done.signal();
        });

        for (;;)
        {
            // The stop test runs only between 100 ms waits, so giving up can take that long, and
            // the opening goes on after the caller returns with no value.
            if (shared->done.wait (100))
                return shared->types;

            if (stopRequested (shouldStop))
                return std::nullopt;
        }
    }
}

int scanTimeoutFrom (const juce::String& value, bool isSet)
{
    if (! isSet)
        return 60000;

    // "2000" becomes 5000, text with no number reads as 0 and becomes 5000, and "900000" becomes
    // 600000.
    return (int) juce::jlimit ((juce::int64) 5000, (juce::int64) 600000, value.getLargeIntValue());
}

int scanTimeoutMs()
{
    const auto* value = std::getenv ("TESK_SCAN_TIMEOUT_MS");
    return scanTimeoutFrom (value != nullptr ? juce::String::fromUTF8 (value) : juce::String(), value != nullptr);
}

juce::Array<juce::PluginDescription> enumerateBundleCached (const juce::String& bundlePath, bool& fromCache,
                                                            const std::function<bool()>& shouldStop,
                                                            int workerIndex)
{
    const auto modTime = bundleModificationTime (bundlePath);

    {
        LockedEnumerationCache locked;
        locked.loadEnumerationCacheIfNeeded();

        const auto& cache = locked.enumerationCache();
        const auto found = cache.find (bundlePath.toStdString());

        // An entry counts only at the same modification time; a changed bundle is opened again.
        if (found != cache.end() && found->second.modTime == modTime)
        {
            fromCache = true;
            return found->second.types;
        }
    }

    fromCache = false;

    if (isQuarantinedBundle (bundlePath))
        return {};

    std::optional<juce::Array<juce::PluginDescription>> types;

    // An index outside the helpers, such as -1, skips them and goes straight to opening in this
    // process.
    if (workerIndex >= 0 && workerIndex < workerCount())
    {
        auto result = enumerateBundle (workerIndex, bundlePath, scanTimeoutMs(), tesk::Cancellation::forThisThread());

        switch (result.status)
        {
            case EnumerationStatus::ok:
                teskLog ("scan: opened " + juce::File::createFileWithoutCheckingPath (bundlePath).getFileName() + " -> "
                         + juce::String (result.types.size()) + " type(s)");
                forgetStrike (bundlePath);
                types = std::move (result.types);
                break;

            case EnumerationStatus::lost:
                strikeBundle (bundlePath, helperStrikeMessages());
                return {};

            case EnumerationStatus::cancelled:
                return {};

            // With no helper to hand, the bundle is opened in this process below.
            case EnumerationStatus::unavailable:
                break;
        }
    }

    if (! types.has_value())
        types = openInThisProcess (bundlePath, shouldStop);

    // With no types, or once a stop is asked for, the result is returned uncached, as an empty
    // list when there are no types.
    if (! types.has_value() || stopRequested (shouldStop))
        return types.value_or (juce::Array<juce::PluginDescription>());

    LockedEnumerationCache cache;
    cache.enumerationCache()[bundlePath.toStdString()] = { modTime, *types };
    cache.markEnumerationCacheDirty();

    // A long pass keeps its work on disk as it goes, so a crash or kill costs seconds of it.
    cache.saveEnumerationCacheIfDue();
    return *types;
}
}
