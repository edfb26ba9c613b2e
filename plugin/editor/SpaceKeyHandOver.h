#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tesk::editor
{
/** Hands a press of the page's space bar to the host's transport, at most once per 1200 ms.

    The clock (milliseconds) and the poster (which sends a space press and release to a window
    of the host and says whether it did) are given, so the guard can be tested without a
    display or a wait. The gap counts from the last attempt, whether it posted anything or not:
    a host that is slow to show its window is not asked again at once.

    Threads: message thread only.
*/
class SpaceKeyHandOver
{
public:
    using Clock = std::function<double()>;
    using Poster = std::function<bool()>;

    enum class Outcome
    {
        notInAHost,     // the standalone application owns no host transport: nothing done
        tooSoon,        // less than 1200 ms since the last attempt: nothing done
        forwarded,      // the poster sent the key press and release
        noWindow        // the poster found no window or could not build the events
    };

    SpaceKeyHandOver (Clock clock, Poster poster);

    /** One "hostSpace" command; writes the log line of a forwarded or failed attempt. */
    Outcome forward (bool hostOwnsTransport);

    /** The clock's time of the last attempt; 0 before the first. */
    double getLastAttemptMs() const noexcept    { return lastSpaceForwardMs; }

    static constexpr double minimumGapMs = 1200.0;

private:
    Clock clock;
    Poster poster;
    double lastSpaceForwardMs = 0.0;
};
}
