#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/x11/ScopedXErrorTrap.h"

#include <atomic>

namespace tesk::platform
{
namespace
{
    std::atomic<::Display*> trappedDisplay { nullptr };
    std::atomic<int> trappedErrors { 0 };
    XErrorHandler previousHandler = nullptr;
    int depth = 0;      // message thread only

    int countOrPassOn (::Display* d, XErrorEvent* event)
    {
        if (d == trappedDisplay.load() || previousHandler == countOrPassOn)
        {
            ++trappedErrors;
            return 0;
        }

        return previousHandler != nullptr ? previousHandler (d, event) : 0;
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

    auto* x11 = juce::X11Symbols::getInstance();

    // Errors of earlier requests belong to whoever handled errors before.
    x11->xSync (d, False);
    trappedErrors = 0;
    trappedDisplay = d;
    previousHandler = x11->xSetErrorHandler (countOrPassOn);
}

ScopedXErrorTrap::~ScopedXErrorTrap()
{
    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    x11->xSync (static_cast<::Display*> (display), False);

    if (--depth > 0)
        return;

    x11->xSetErrorHandler (previousHandler);
    trappedDisplay = nullptr;
}

int ScopedXErrorTrap::countErrors()
{
    if (display == nullptr)
        return 0;

    juce::X11Symbols::getInstance()->xSync (static_cast<::Display*> (display), False);
    return trappedErrors.load();
}
}
