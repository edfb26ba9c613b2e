#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "HostWindow.h"

namespace tesk::test
{
HostWindow::HostWindow()
{
    // Loaded here, before the framework opens its own display and looks the atoms below up.
    auto* x11 = juce::X11Symbols::getInstance();
    x11->loadAllSymbols();
    auto* d = x11->xOpenDisplay (nullptr);
    display = d;

    if (d == nullptr)
        return;

    // A desktop has these long before any plug-in opens a window; JUCE looks them up without
    // making them, and a bare virtual display may not have them yet.
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        x11->xInternAtom (d, name, False);

    const auto root = x11->xRootWindow (d, x11->xDefaultScreen (d));
    window = x11->xCreateWindow (d, root, 80, 60, 500, 400, 0, CopyFromParent, InputOutput, nullptr, 0, nullptr);
    x11->xMapWindow (d, window);
    x11->xSync (d, False);
}

HostWindow::~HostWindow()
{
    if (display == nullptr)
        return;

    destroy();
    juce::X11Symbols::getInstance()->xCloseDisplay (static_cast<::Display*> (display));
}

void HostWindow::destroy()
{
    if (display == nullptr || window == 0)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    x11->xDestroyWindow (static_cast<::Display*> (display), window);
    x11->xSync (static_cast<::Display*> (display), False);
    window = 0;
}
}
