#pragma once

namespace tesk::platform
{
/** While it lives, X errors on JUCE's own display connection are counted instead of handled.

    Inside a host nothing may have replaced Xlib's default error handler, which ends the
    process on the first error; a window of ours may vanish under us when the host destroys the
    window it lent us, and X calls about it then fail. Errors on other connections go on to
    the handler that was there before. The destructor waits for the server's answers to every
    request made meanwhile, so their errors are counted too.

    Traps may nest: the outermost one installs and removes the handler, and every one counts
    from the same start. Without an X display it does nothing. Message thread (where JUCE
    makes its X calls).
*/
class ScopedXErrorTrap
{
public:
    ScopedXErrorTrap();
    ~ScopedXErrorTrap();

    /** Waits for the answers to the requests made so far and counts those that failed. */
    int countErrors();

private:
    void* display = nullptr;

    ScopedXErrorTrap (const ScopedXErrorTrap&) = delete;
    ScopedXErrorTrap& operator= (const ScopedXErrorTrap&) = delete;
};
}
