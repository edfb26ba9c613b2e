/*
 * Picks the host window to receive the space key: the main window unless it is the editor's own,
 * else the largest visible, titled top-level window, else the editor's.
 */
#include "platform/SpaceKeyToHost.h"

namespace tesk::platform
{
NativeWindowId chooseSpaceKeyTarget (NativeWindowId mainWindow, NativeWindowId editorWindow,
                                     const std::vector<AppWindow>& windows)
{
    if (mainWindow != 0 && mainWindow != editorWindow)
        return mainWindow;

    NativeWindowId best = 0;
    juce::int64 bestArea = 0;

    for (auto& w : windows)
    {
        if (w.id == 0 || w.id == editorWindow || ! w.visible || w.hasParent || w.titleLength == 0)
            continue;

        const auto area = w.width * w.height;

        // Strict comparison keeps the first of equal areas and never picks area 0.
        if (area > bestArea)
        {
            best = w.id;
            bestArea = area;
        }
    }

    return best != 0 ? best : editorWindow;
}
}
