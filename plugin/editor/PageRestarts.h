#pragma once

namespace tesk::editor
{
/** When the editor starts its web view again after the view's page program stopped (it
    crashed, was killed, or its page's process died): at most once every `minIntervalMs` after
    the last load, and at most `maxInARow` times before the page answers again, so a program
    that cannot run at all is not started over and over. The clock is passed in.

    Threads: message thread only (the editor's timer).
*/
class PageRestarts
{
public:
    enum class Step
    {
        none,       ///< nothing to do now
        restart,    ///< start the view again and load the page; the caller logs it
        giveUp      ///< the view keeps stopping: say so once; nothing more is tried
    };

    static constexpr double minIntervalMs = 3000.0;
    static constexpr int maxInARow = 5;

    /** The page was loaded (the editor's first load, or a restart). */
    void pageLoaded (double nowMs) noexcept         { lastLoadMs = nowMs; }

    /** The page answered a state push: it is shown again. */
    void pageAnswered() noexcept                    { restartsInARow = 0; gaveUp = false; }

    /** What to do on this tick, given whether the view has stopped. A `restart` counts as a
        load at `nowMs`. */
    Step onTick (bool viewStopped, double nowMs) noexcept
    {
        if (! viewStopped || gaveUp || nowMs - lastLoadMs < minIntervalMs)
            return Step::none;

        if (restartsInARow >= maxInARow)
        {
            gaveUp = true;
            return Step::giveUp;
        }

        ++restartsInARow;
        lastLoadMs = nowMs;
        return Step::restart;
    }

private:
    double lastLoadMs = 0;
    int restartsInARow = 0;
    bool gaveUp = false;
};
}
