// The test programs check the thread rules that release builds leave to comments: a
// message-thread function called on another thread ends the program, naming the place.

#include "engine/TeskProcessor.h"

#include <gtest/gtest.h>

#include <thread>

TEST (ThreadRulesDeathTest, AMessageThreadFunctionCalledOnAnotherThreadEndsTheTestProgram)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    TeskProcessor processor;

    EXPECT_DEATH (std::thread ([&processor] { processor.removeSlot (1); }).join(),
                  "TeskProcessorEdits.cpp:[0-9]+ must run on the message thread");

    processor.removeSlot (1);     // on the message thread: nothing to remove, nothing said
}
