#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace tesk
{
/** Keeps hosted plug-ins alive while a host's thread calls them outside the slot lock.

    A host saves the state, prepares and releases the chain on threads of its own, and a hosted
    plug-in may wait there for the message thread (JUCE's VST3 hosting takes the message
    manager's lock for a plug-in's state and its preparation). Those calls are therefore made
    without the slot lock, on plug-ins gathered under it. A plug-in that leaves the chain
    meanwhile is not deleted at once but held here until the last such call has ended, and is
    then deleted on the message thread.

    Threads: every member is called with the processor's slot lock held.
*/
class RetirementHold
{
public:
    RetirementHold() = default;

    /** A host's thread is about to call the chain's plug-ins outside the lock. */
    void beginOutsideCalls() noexcept                   { ++outsideCalls; }

    /** Those calls are over; true when they were the last and plug-ins wait to be deleted. */
    bool endOutsideCalls() noexcept                     { return --outsideCalls == 0 && ! held.empty(); }

    /** Takes a plug-in that left the chain while outside calls are under way; otherwise hands
        it back for deletion now. Message thread. */
    std::unique_ptr<juce::AudioPluginInstance> holdWhileCalled (std::unique_ptr<juce::AudioPluginInstance> plugin)
    {
        if (outsideCalls == 0 || plugin == nullptr)
            return plugin;

        held.push_back (std::move (plugin));
        return {};
    }

    /** The held plug-ins, once no outside call is under way (none before). Message thread. */
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> takeDeletable()
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> deletable;

        if (outsideCalls == 0)
            deletable.swap (held);

        return deletable;
    }

private:
    int outsideCalls = 0;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> held;

    JUCE_DECLARE_NON_COPYABLE (RetirementHold)
};

//==============================================================================
/** Releases a plug-in that has left the chain, then deletes it: a plug-in format expects a
    processor to be deactivated before it goes. A plug-in never prepared takes the release as a
    no-op. Message thread, no lock held. */
inline void releaseAndDelete (std::unique_ptr<juce::AudioPluginInstance> plugin)
{
    if (plugin == nullptr)
        return;

    plugin->releaseResources();
    plugin.reset();
}
}
