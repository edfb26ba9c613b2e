#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/webview/XErrorFilter.h"

#include <mutex>
#include <set>

namespace tesk::webview
{
namespace
{
    std::mutex lock;
    std::set<unsigned long> ignoredWindows;
    XErrorHandler previousHandler = nullptr;

    int filterError (::Display* display, XErrorEvent* event)
    {
        XErrorHandler next;

        {
            const std::lock_guard<std::mutex> l (lock);

            if (ignoredWindows.count (event->resourceid) != 0)
                return 0;

            next = previousHandler;
        }

        return next != nullptr ? next (display, event) : 0;
    }
}

void ignoreXErrorsAboutWindow (unsigned long window)
{
    // Opening the display loads the X functions; before that they are empty stand-ins.
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();

    const std::lock_guard<std::mutex> l (lock);
    ignoredWindows.insert (window);

    // Someone may have set a handler of their own since; chain to theirs then.
    const auto current = x11->xSetErrorHandler (filterError);

    if (current != filterError)
        previousHandler = current;

}
}
