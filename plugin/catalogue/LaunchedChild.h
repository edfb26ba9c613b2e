#pragma once

#include <functional>

namespace tesk::scan
{
/** How the child process a launch started is told from the process's other children. */
enum class ChildSearch
{
    launchingThread,    ///< the kernel's list of the children the launching thread started
    wholeProcess        ///< every child of the process before and after; launches take turns
};

/** The launching thread's list when this kernel keeps one, else the whole process. */
ChildSearch availableChildSearch();

/** Runs `launch`, which starts at most one child process, on the calling thread, and returns
    that child's id; 0 when it started none or it cannot be told.

    With `launchingThread` launches on different threads go ahead at once, each seeing only its
    own thread's children. With `wholeProcess` they take turns; one that waits 2 s for its turn
    (a launch can hang on a program that never takes the pipe) launches without telling rather
    than hold up the others and shut-down. Any thread. */
int launchAndFindChild (const std::function<void()>& launch, ChildSearch search);
}
