/*
 * Ties a cancellation to the calling thread through a thread-local shared flag, which scopes put
 * in place and take back.
 */
#include "core/Cancellation.h"

#include <utility>

namespace tesk
{
namespace
{
    thread_local std::shared_ptr<std::atomic<bool>> threadFlag;

    const std::shared_ptr<std::atomic<bool>>& neverRaised()
    {
        static const auto flag = std::make_shared<std::atomic<bool>> (false);
        return flag;
    }
}

Cancellation::Cancellation() : flag (std::make_shared<std::atomic<bool>> (false))
{
}

Cancellation Cancellation::forThisThread()
{
    // Threads outside any scope share one flag that nobody raises.
    return Cancellation (threadFlag != nullptr ? threadFlag : neverRaised());
}

// The flag in place before is kept and put back by the destructor, so nested scopes unwind in
// reverse order.
Cancellation::ThreadScope::ThreadScope (const Cancellation& cancellation)
    : previous (std::exchange (threadFlag, cancellation.flag))
{
}

Cancellation::ThreadScope::~ThreadScope()
{
    threadFlag = std::move (previous);
}
}
