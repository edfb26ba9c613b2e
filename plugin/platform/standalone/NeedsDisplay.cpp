// Only in the standalone application: its window needs an X display, and without one the
// framework's window creation crashes. Checked before the application object is even made.

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace
{
    [[noreturn]] void exitWithoutDisplay (const std::string& why)
    {
        std::fputs (("Tesk needs a display (" + why + ")\n").c_str(), stderr);
        std::fflush (stderr);
        std::_Exit (1);
    }

    /** False only when the X library is there and cannot reach the display (a DISPLAY left over
        from another session, a display server that has gone). The framework loads the same
        library at run time, so it is looked up here the same way rather than linked. */
    bool displayOpens()
    {
        auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (x11 == nullptr)
            return true;    // nothing to ask: the framework says what it lacks

        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);
        const auto open = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
        const auto close = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay"));
        bool opens = true;

        if (open != nullptr && close != nullptr)
        {
            auto* display = open (nullptr);
            opens = display != nullptr;

            if (display != nullptr)
                close (display);
        }

        ::dlclose (x11);
        return opens;
    }

    const bool displayChecked = []
    {
        const auto* display = std::getenv ("DISPLAY");

        if (display == nullptr || *display == '\0')
            exitWithoutDisplay ("DISPLAY is not set");

        if (! displayOpens())
            exitWithoutDisplay ("cannot open display " + std::string (display));

        return true;
    }();
}
