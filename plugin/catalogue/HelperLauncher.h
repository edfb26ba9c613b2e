#pragma once

#include <functional>

namespace tesk::scan
{
/** Runs a job on the one thread that starts helper processes, and waits for it. A helper asks
    the system to end it when the thread that started it ends; that thread therefore lives as
    long as the process, so helpers go with Tesk and not with the batch thread that first
    needed them. Any thread but the launcher's own. */
void runOnLauncherThread (const std::function<void()>& job);
}
