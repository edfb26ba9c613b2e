/*
 * Guards the hand-over of the space key to a host. forward checks for a host, then checks the gap
 * on the injected clock, and records the attempt time before calling the injected poster. It then
 * logs the outcome.
 */
#include "editor/SpaceKeyHandOver.h"

#include "core/Log.h"

namespace tesk::editor
{
SpaceKeyHandOver::SpaceKeyHandOver (Clock c, Poster p)
    : clock (std::move (c)), poster (std::move (p))
{
}

SpaceKeyHandOver::Outcome SpaceKeyHandOver::forward (bool hostOwnsTransport)
{
    if (! hostOwnsTransport)
        return Outcome::notInAHost;

    const auto now = clock();

    if (now - lastSpaceForwardMs < minimumGapMs)
        return Outcome::tooSoon;

    lastSpaceForwardMs = now;

    if (poster())
    {
        teskLog ("editor: space forwarded to the host transport");
        return Outcome::forwarded;
    }

    teskLog ("editor: space - no host window found, transport left alone");
    return Outcome::noWindow;
}
}
