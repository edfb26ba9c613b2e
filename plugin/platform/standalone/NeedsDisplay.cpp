// Only in the standalone application: its window needs an X display, and without one the
// framework's window creation crashes. Checked before the application object is even made.

#include <cstdio>
#include <cstdlib>

namespace
{
    const bool displayChecked = []
    {
        const auto* display = std::getenv ("DISPLAY");

        if (display == nullptr || *display == '\0')
        {
            std::fputs ("Tesk needs a display (DISPLAY is not set)\n", stderr);
            std::fflush (stderr);
            std::_Exit (1);
        }

        return true;
    }();
}
