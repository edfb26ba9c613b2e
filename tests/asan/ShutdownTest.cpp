// Destroying a processor while a background job still runs, under AddressSanitizer: the job
// keeps touching the processor after its stop test turned, so any member destroyed under it
// shows up as a use after free.

#include "engine/TeskProcessor.h"

#include <gtest/gtest.h>

TEST (ShutDown, NoMemberIsDestroyedUnderARunningJob)
{
    juce::WaitableEvent started;
    std::atomic<int> reads { 0 };

    auto processor = std::make_unique<TeskProcessor>();
    auto* p = processor.get();

    p->postJob ([p, &started, &reads]
    {
        started.signal();

        while (! p->isShuttingDown())
            reads += p->getSlotCount() + 1;

        for (int i = 0; i < 50; ++i)
        {
            juce::Thread::sleep (2);
            reads += p->getSlotCount() + p->getSettings().maxSlots + (p->isTeskBusy() ? 1 : 0);
        }
    });

    ASSERT_TRUE (started.wait (5000));
    processor.reset();
    EXPECT_GT (reads.load(), 0);
}
