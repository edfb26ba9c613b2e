#pragma once

namespace tesk::webview
{
/** Keeps X errors about an embedded helper window from ending the process.

    The helper's window can vanish at any moment (the helper died or was killed), and JUCE's
    embedding component keeps talking to it until it is deleted. Inside a host, or in a test
    program, nothing may have replaced Xlib's default error handler, which exits the process
    on the first BadWindow. The filter ignores errors about the windows named here and passes
    every other error to the handler that was there before it.

    Message thread (where JUCE makes its X calls).
*/
void ignoreXErrorsAboutWindow (unsigned long window);
}
