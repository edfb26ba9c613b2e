/*
 * Keeps the switch that TESK_ASSERT_MESSAGE_THREAD reads, and ends the process through standard
 * error and abort when a checked rule is broken.
 */
#include "core/ThreadRules.h"

#include <cstdio>
#include <cstdlib>

namespace tesk
{
namespace
{
    std::atomic<bool> checked { false };
}

void checkThreadRules (bool shouldCheck) noexcept
{
    checked = shouldCheck;
}

bool areThreadRulesChecked() noexcept
{
    return checked.load (std::memory_order_relaxed);
}

void threadRuleBroken (const char* rule, const char* file, int line) noexcept
{
    std::fprintf (stderr, "thread rule broken: %s:%d must run on %s\n", file, line, rule);
    std::fflush (stderr);
    std::abort();
}
}
