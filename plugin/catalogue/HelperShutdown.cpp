// Placeholder until the helper processes exist: there is nothing to stop.

namespace tesk::scan
{
void shutdownWorkers() {}
}
