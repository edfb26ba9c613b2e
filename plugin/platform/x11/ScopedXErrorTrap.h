#pragma once

namespace tesk::platform
{
/** Keeps X errors about windows that vanish under us from ending the process.

    Inside a host (and in a test program) nothing may have replaced Xlib's default error
    handler, which ends the process on the first error. Windows of ours vanish when the host
    destroys the window it lent us, and the web view's helper window whenever the helper dies;
    the X calls the framework still makes about them then fail. One handler of ours answers
    both cases below and passes every other error on to the handler that was there before it
    (or set since: it is chained again whenever it is needed). It stays installed once set.

    Message thread (where JUCE makes its X calls); the handler itself may run on any thread
    that makes X calls. Without an X display both do nothing.
*/

/** While it lives, X errors on JUCE's own display connection are counted instead of handled.
    The destructor waits for the server's answers to every request made meanwhile, so their
    errors are counted too. Traps may nest, every one counting from the outermost one's start. */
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

/** From now on, errors about this window are ignored for as long as the process runs: the
    framework's embedding component keeps talking to an embedded window until it is deleted,
    however long ago the window went. */
void ignoreXErrorsAboutWindow (unsigned long window);
}
