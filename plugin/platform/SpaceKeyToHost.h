#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Sends a press and release of the space bar to a window of the host application the
    processor runs in, so that the host's transport starts or stops.

    Given the native handle of the editor's window peer (or nullptr when the editor is not on
    screen), it picks the window by `chooseSpaceKeyTarget`, moves the keyboard focus to it, away
    from the page, and posts the key press and then the key release to it. Returns true only
    when both were posted.

    On Linux the host's windows are the top-level X windows of this process (by their
    _NET_WM_PID); its main window is the window manager's active window when it is one of them;
    a window has a parent when it is transient for another. X errors on the way (a window
    closing meanwhile) make it return false; they never reach the host.

    Message thread only.
*/
bool teskPostSpaceToHost (void* nativeView);

namespace tesk::platform
{
using NativeWindowId = unsigned long;

/** One top-level window of the host application, as the choice sees it. */
struct AppWindow
{
    NativeWindowId id = 0;
    bool visible = false;
    bool hasParent = false;
    int titleLength = 0;
    juce::int64 width = 0, height = 0;
};

/** The window to get the space key, 0 for none: the main window unless it is the editor's own;
    otherwise, of the listed windows other than the editor's own that are visible, have no
    parent and have a title, the one with the largest area (the first listed among equals, never
    one of area 0); otherwise the editor's own window. */
NativeWindowId chooseSpaceKeyTarget (NativeWindowId mainWindow, NativeWindowId editorWindow,
                                     const std::vector<AppWindow>& windows);
}
