#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/x11/ScopedXErrorTrap.h"

#include <atomic>
#include <mutex>
#include <set>

namespace tesk::platform
{
namespace
{
    std::atomic<::Display*> trappedDisplay { nullptr };
    std::atomic<int> trappedErrors { 0 };
    int depth = 0;      // message thread only

    std::mutex lock;    // guards the two below
    std::set<unsigned long> ignoredWindows;
    XErrorHandler previousHandler = nullptr;

    // A handler set after ours may chain back to ours: an error coming round again is ignored.
    thread_local bool handling = false;

    int handleError (::Display* d, XErrorEvent* event)
    {
        if (d == trappedDisplay.load())
        {
            ++trappedErrors;
            return 0;
        }

        if (handling)
            return 0;

        XErrorHandler next;

        {
            const std::lock_guard<std::mutex> l (lock);

            if (ignoredWindows.count (event->resourceid) != 0)
                return 0;

            next = previousHandler;
        }

        if (next == nullptr)
            return 0;

        handling = true;
        const auto result = next (d, event);
        handling = false;
        return result;
    }

    /** Makes ours the process's handler, chaining to whichever was there. The caller holds the
        lock. */
    void installHandler()
    {
        const auto current = juce::X11Symbols::getInstance()->xSetErrorHandler (handleError);

        if (current != handleError)
            previousHandler = current;
    }

    ::Display* juceDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
}

ScopedXErrorTrap::ScopedXErrorTrap()
{
    auto* d = juceDisplay();

    if (d == nullptr)
        return;

    display = d;

    if (depth++ > 0)
        return;

    // Errors of earlier requests belong to whoever handled errors before.
    juce::X11Symbols::getInstance()->xSync (d, False);
    trappedErrors = 0;
    trappedDisplay = d;

    const std::lock_guard<std::mutex> l (lock);
    installHandler();
}

ScopedXErrorTrap::~ScopedXErrorTrap()
{
    if (display == nullptr)
        return;

    juce::X11Symbols::getInstance()->xSync (static_cast<::Display*> (display), False);

    if (--depth == 0)
        trappedDisplay = nullptr;
}

int ScopedXErrorTrap::countErrors()
{
    if (display == nullptr)
        return 0;

    juce::X11Symbols::getInstance()->xSync (static_cast<::Display*> (display), False);
    return trappedErrors.load();
}

void ignoreXErrorsAboutWindow (unsigned long window)
{
    // Opening the display loads the X functions; before that they are empty stand-ins.
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return;

    const std::lock_guard<std::mutex> l (lock);
    ignoredWindows.insert (window);
    installHandler();
}
}
