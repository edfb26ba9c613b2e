// A host's own threads calling the chain (its saves, preparing and releasing the chain) while the
// message thread edits it. A hosted plug-in may wait for the message thread on such a call (JUCE's
// VST3 hosting does), so the message thread must never be left waiting for the slot lock then; and
// a plug-in taken out of the chain meanwhile must outlive the call.

#include "FakeHostedPlugin.h"
#include "ProcessorTestAccess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using Access = TeskProcessorTestAccess;
    using tesk::test::FakeHostedPlugin;
}

TEST (HostThreads, SavingPreparingAndReleasingOnAHostThreadWhileTheChainChanges)
{
    FakeHostedPlugin::HostThreadCalls calls;
    int created = 0;

    const auto make = [&]
    {
        auto plugin = std::make_unique<FakeHostedPlugin> (FakeHostedPlugin::Options());
        plugin->hostThreadCalls = &calls;
        ++created;
        return plugin;
    };

    TeskProcessor p;
    p.prepareToPlay (48000.0, 512);

    for (int i = 0; i < 3; ++i)
        Access::install (p, make());

    std::atomic<bool> hostDone { false };
    std::atomic<int> saves { 0 };

    std::thread host ([&]
    {
        juce::MemoryBlock state;
        const auto end = juce::Time::getMillisecondCounter() + 1500;

        for (int i = 0; juce::Time::getMillisecondCounter() < end; ++i)
        {
            p.getStateInformation (state);
            ++saves;

            if (i % 8 == 7)
            {
                p.releaseResources();
                p.prepareToPlay (48000.0, i % 16 == 7 ? 256 : 512);
            }
        }

        hostDone = true;
    });

    // Meanwhile the message thread replaces plug-ins, as rolls and restores do, and runs its loop.
    int replaced = 0;

    while (! hostDone)
    {
        p.removeSlot (p.getTeskView().slots.front().id);
        Access::install (p, make());
        ++replaced;
        tesk::test::runMessageLoopFor (2);
    }

    host.join();
    tesk::test::runMessageLoopFor (100);    // the event pump deletes what the host's calls held

    EXPECT_GT (saves.load(), 20);
    EXPECT_GT (replaced, 20);
    EXPECT_EQ (calls.waitedTooLong.load(), 0) << "a call waited for the message thread while it waited for the lock";
    EXPECT_EQ (calls.afterDeletion.load(), 0) << "a plug-in was deleted while the host's thread called it";
    EXPECT_EQ (calls.destroyed.load(), created - 3) << "every plug-in taken out is deleted once the calls end";
    EXPECT_EQ (p.getSlotCount(), 3);

    // Prepared again after the last release: every plug-in in the chain was prepared with it.
    const juce::ScopedLock sl (Access::slotsLock (p));

    for (auto& view : p.getTeskView().slots)
        EXPECT_GT (dynamic_cast<FakeHostedPlugin&> (*Access::slot (p, view.id).plugin).prepareCount, 0);
}
