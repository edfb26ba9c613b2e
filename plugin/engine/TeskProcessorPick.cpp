// Pick requests, the minimum spin and the asynchronous instantiation.

#include "engine/TeskProcessor.h"
#include "core/Log.h"
#include "engine/InProcessInstantiation.h"
#include "engine/MinimumSpin.h"
#include "engine/Slot.h"

void TeskProcessor::requestPluginFromList (int slotId, int index, int requestedVersion)
{
    // Called from any other thread, the request is reposted to the message thread with the same
    // arguments, and this call returns at once.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return postToMessageThread (this, [slotId, index, requestedVersion] (TeskProcessor& p)
        {
            p.requestPluginFromList (slotId, index, requestedVersion);
        });

    juce::PluginDescription description;

    {
        const juce::ScopedLock ll (pluginListLock);
        // Read under pluginListLock, the lock that publishPluginList holds when it swaps the list
        // and moves the version on, so the version and the entries checked here belong together.
        const auto current = listVersion.load();

        // Example: a picker built against list version 4 asks for index 10 after the list was
        // republished as version 5; the request is logged and dropped rather than taking whatever
        // entry now sits at index 10.
        if (requestedVersion != current || ! juce::isPositiveAndBelow (index, pluginList.size()))
        {
            teskLog ("pick: ignored - list version " + juce::String (requestedVersion) + " is not the current "
                     + juce::String (current));
            return;
        }

        // Copied out, so the lock is released before the file check and the load.
        description = pluginList.getReference (index);
    }

    // A list entry outlives its bundle until the folders are walked again; the format's own
    // complaint about it would not name the file.
    if (const auto& file = description.fileOrIdentifier; ! juce::File::isAbsolutePath (file) || ! juce::File (file).exists())
    {
        refusePick ("the plug-in file " + file + " is no longer there");
        return;
    }

    // A result of 0 means no slot was taken. Any other value is the generation that each later
    // step of this load checks with isLoadCurrent.
    const auto generation = takeSlotForRequest (slotId, false);

    if (generation == 0)
        return;

    teskLog ("---- pick \"" + description.name + "\" for slot " + juce::String (slotId)
             + " (gen " + juce::String (generation) + ") ----");
    // Synchronous, so listeners see the taken slot before the load begins.
    sendSynchronousChangeMessage();

    beginPluginLoad (slotId, description, {}, false, generation);
}

void TeskProcessor::refusePick (const juce::String& reason)
{
    TESK_ASSERT_MESSAGE_THREAD;

    teskLog ("pick: refused - " + reason);

    {
        const juce::ScopedLock sl (slotsLock);
        // Written under slotsLock. The change message then lets listeners read it asynchronously.
        notice = reason;
    }

    sendChangeMessage();
}

void TeskProcessor::beginPluginLoadAfterMinimumSpin (int slotId, const juce::PluginDescription& description, int generation)
{
    TESK_ASSERT_MESSAGE_THREAD;

    // A newer request for this slot has moved its generation on, so this older one is dropped.
    if (! isLoadCurrent (slotId, generation))
        return;

    // One request time for the whole processor: the spin counts from the latest roll of any slot.
    const auto remaining = tesk::remainingSpinMs (rollStartMs.load(), tesk::minimumSpinMs(),
                                                  juce::Time::getMillisecondCounter());

    // When no spin time is left, the load starts now instead of going through a timer.
    if (remaining <= 0)
    {
        beginPluginLoad (slotId, description, {}, false, generation);
        return;
    }

    teskLog ("roll: holding the spin for " + juce::String (remaining) + "ms before loading");

    // The weak reference lets the delayed call do nothing if the processor is gone.
    // beginPluginLoad checks the generation again, so a slot that was requested anew during the
    // delay is not loaded.
    juce::Timer::callAfterDelay (remaining, [weak = juce::WeakReference<TeskProcessor> (this), slotId, description, generation]
    {
        if (auto* p = weak.get())
            p->beginPluginLoad (slotId, description, {}, false, generation);
    });
}

void TeskProcessor::beginPluginLoad (int slotId, const juce::PluginDescription& description,
                                     juce::MemoryBlock state, bool restoring, int generation)
{
    TESK_ASSERT_MESSAGE_THREAD;

    bool current = false;

    {
        const juce::ScopedLock sl (slotsLock);
        auto* slot = findSlot (slotId);
        // Phase, description and message change only while the generation still matches, inside
        // the lock, so a newer request's state is never overwritten.
        current = slot != nullptr && slot->generation == generation;

        if (current)
        {
            slot->phase = SlotPhase::loading;
            slot->description = description;
            slot->message.clear();
        }
    }

    if (! current)
    {
        if (restoring)
            endRestoreLoad (slotId, false);     // the queue must not wait for a load that never starts

        return;
    }

    // The loading phase reaches listeners before the slower instantiation step is posted.
    sendSynchronousChangeMessage();
    const auto playback = playbackSpecForNewInstance();

    teskLog ("load: instantiate begin \"" + description.name + "\" (slot " + juce::String (slotId) + ") | "
             + description.fileOrIdentifier);

    // Made from the message loop, as the framework's asynchronous creation would, but in a step
    // of our own: the in-flight marker must cover exactly the making of the instance.
    postToMessageThread (this, [slotId, description, state = std::move (state), restoring, generation, playback]
                               (TeskProcessor& p) mutable
    {
        juce::String error;
        // The instance is made at the rate and block size read before posting. An empty instance
        // comes back with the reason in error.
        auto instance = tesk::instantiateInThisProcess (p.formatManager, description, playback.rate, playback.block, error);
        // Passed as a weak reference, so completePluginLoad checks that the processor still exists
        // before it installs or reports.
        completePluginLoad (&p, slotId, description, std::move (state), restoring, generation, std::move (instance), error);
    });
}

// Message thread, from the instantiation step.
void TeskProcessor::completePluginLoad (juce::WeakReference<TeskProcessor> weak, int slotId,
                                        const juce::PluginDescription& description, juce::MemoryBlock state,
                                        bool restoring, int generation,
                                        std::unique_ptr<juce::AudioPluginInstance> instance,
                                        const juce::String& error)
{
    TESK_ASSERT_MESSAGE_THREAD;

    if (instance != nullptr)
        teskLog ("load: instantiate ok \"" + description.name + "\"");
    else
        teskLog ("load: instantiate FAILED \"" + description.name + "\"" + tesk::logDash()
                 + (error.isNotEmpty() ? error : juce::String ("(no error text)")));

    auto* processor = weak.get();

    if (processor == nullptr)
        return;     // an instance that still arrived is deleted here

    if (instance != nullptr)
    {
        processor->installIntoSlot (slotId, std::move (instance), description, std::move (state), restoring, generation);
        return;
    }

    // A failure without error text still gets a message the user can read.
    processor->reportLoadError (slotId, generation,
                                error.isNotEmpty() ? error : juce::String ("The VST3 rejected the load request."));

    // A failed restore load ends its restore entry here so the queue goes on. A loaded instance
    // ends it inside installIntoSlot instead.
    if (restoring)
        processor->endRestoreLoad (slotId, false);
}
