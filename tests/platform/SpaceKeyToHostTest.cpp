// The space key for a host's transport: which window gets it (a table), and on the virtual
// display, that a window of this process gets a space press and then a release.

#include "platform/SpaceKeyToHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <unistd.h>

using tesk::platform::AppWindow;
using tesk::platform::chooseSpaceKeyTarget;

// The table pins down the choice rule. A nonzero main window that is not the editor's own is taken
// without any search. Otherwise the largest window that is visible, has no parent, has a nonzero
// title and has a nonzero area wins, with the editor's own window left out of the search. Equal
// areas go to the first in the list. With no such window the editor's own is the fallback, and 0
// when there is none. For example, with no main window the row { own, small, larger } gives 8,
// because own is skipped and 301x200 beats 300x200.
TEST (SpaceKeyTarget, TheMainWindowElseTheLargestTitledTopLevelElseTheEditorsOwn)
{
    //                        id  visible hasParent title  w     h
    const AppWindow own     { 1,  true,   false,    4,     1600, 1000 };
    const AppWindow small   { 2,  true,   false,    5,     300,  200  };
    const AppWindow hidden  { 3,  false,  false,    6,     1000, 1000 };
    const AppWindow child   { 4,  true,   true,     5,     1000, 1000 };
    const AppWindow blank   { 5,  true,   false,    0,     1000, 1000 };
    const AppWindow twin    { 6,  true,   false,    4,     300,  200  };
    const AppWindow flat    { 7,  true,   false,    4,     0,    500  };
    const AppWindow larger  { 8,  true,   false,    3,     301,  200  };

    // Each row holds a label, the main window id, the editor's window id, the windows that are
    // searched and the id the choice must return.
    struct Row { const char* what; unsigned long main, editor; std::vector<AppWindow> windows; unsigned long expected; };
    const Row rows[] = {
        { "another main window wins without a search",  9, 1, { own, larger },                       9 },
        { "a main window without an editor window",      9, 0, { larger },                            9 },
        { "the main window is the editor's own",         1, 1, { own, small, hidden, child, blank },  2 },
        { "no main window",                              0, 1, { own, small, larger },                8 },
        { "the first of equals",                         0, 1, { twin, small },                       6 },
        { "hidden, child and untitled never count",      0, 1, { own, hidden, child, blank },         1 },
        { "an area of 0 never counts",                   0, 1, { flat },                              1 },
        { "no editor window, nothing that counts",       0, 0, { hidden, child, flat },               0 },
        { "no editor window, a window that counts",      0, 0, { hidden, small },                     2 },
    };

    for (auto& row : rows)
        EXPECT_EQ (chooseSpaceKeyTarget (row.main, row.editor, row.windows), row.expected) << row.what;
}

//==============================================================================
namespace
{
/** Top-level windows made on a connection of the test's own, as a host's would be. */
class HostWindows : public ::testing::Test
{
protected:
    // Opens a connection of the test's own, so the windows it makes belong to another client than
    // JUCE's, as a host's windows would.
    void SetUp() override
    {
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "needs an X display (the test script starts Xvfb)";

        // JUCE's own connection, which the code under test uses.
        juce::Desktop::getInstance().getDisplays();
        root = DefaultRootWindow (display);
        spaceKeycode = XKeysymToKeycode (display, XK_space);
    }

    void TearDown() override
    {
        // SetUp's ASSERT leaves display null when no server is reachable, and then there is
        // nothing to undo.
        if (display == nullptr)
            return;

        // Clears the active-window property on the root, so the next test does not start with this
        // test's active window.
        XDeleteProperty (display, root, XInternAtom (display, "_NET_ACTIVE_WINDOW", False));

        // Children were made after their parents: they go first.
        for (auto w = made.rbegin(); w != made.rend(); ++w)
            XDestroyWindow (display, *w);

        // Closing the connection comes after the windows it made are destroyed.
        XCloseDisplay (display);
    }

    /** A mapped (or not) top-level window of this process (or not), titled (or not). */
    Window make (const char* title, int w, int h, bool mapped = true, unsigned long pid = (unsigned long) ::getpid(),
                 Window parent = 0)
    {
        // A window with a parent becomes a child window, such as an editor's peer inside its
        // top-level.
        const auto window = XCreateSimpleWindow (display, parent != 0 ? parent : root, 0, 0, (unsigned) w, (unsigned) h, 0, 0, 0);
        // Selecting key events lets this connection receive the events that the code under test
        // sends to the window, so keysFor can read them.
        XSelectInput (display, window, KeyPressMask | KeyReleaseMask);

        // Only top-level windows carry a process id. A child has none, like the editor view made
        // with pid 0 below.
        if (parent == 0)
            XChangeProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*> (&pid), 1);

        // An empty title leaves the window without a name, which the chooser treats as untitled.
        if (title[0] != 0)
            XStoreName (display, window, title);

        if (mapped)
            XMapWindow (display, window);

        // Flushes the properties and the mapping to the server before the code under test reads
        // them over JUCE's connection.
        XSync (display, False);
        made.push_back (window);
        return window;
    }

    // Sets the root's active-window property the way a window manager would.
    void setActive (Window w)
    {
        XChangeProperty (display, root, XInternAtom (display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                         reinterpret_cast<unsigned char*> (&w), 1);
        XSync (display, False);
    }

    /** The key events each window got, as "press"/"release" in order, and who else got any. */
    std::vector<std::string> keysFor (Window w)
    {
        // Reads from the server every event already queued for this connection, so none of the
        // events sent before this call is missed.
        XSync (display, False);
        std::vector<std::string> seen;
        XEvent e;

        // Removes this window's key events from the queue in order, without blocking, and leaves
        // other windows' events for their own calls.
        while (XCheckWindowEvent (display, w, KeyPressMask | KeyReleaseMask, &e))
        {
            // A plain space has the space keycode, no modifier state and send_event set, so it was
            // sent by a client and not typed on a keyboard.
            const auto ok = e.xkey.keycode == spaceKeycode && e.xkey.state == 0 && e.xkey.send_event;
            seen.push_back (std::string (e.type == KeyPress ? "press" : "release") + (ok ? "" : " (not a plain space)"));
        }

        return seen;
    }

    Window focus()
    {
        Window w = 0;
        int revert = 0;
        XGetInputFocus (display, &w, &revert);
        return w;
    }

    Display* display = nullptr;
    Window root = 0;
    unsigned int spaceKeycode = 0;
    std::vector<Window> made;
    const std::vector<std::string> pressAndRelease { "press", "release" };
};
}

TEST_F (HostWindows, TheLargestTitledTopLevelOfThisProcessGetsAPressThenARelease)
{
    const auto own = make ("Editor", 1000, 700);
    // Passes pid 0, but as a child it gets no pid property anyway. Handing its handle to
    // teskPostSpaceToHost checks that a view inside the editor's window leads to that top-level.
    const auto editorView = make ("", 400, 300, true, 0, own);    // the editor's peer inside its window
    const auto big = make ("Arrangement", 600, 400);
    const auto hidden = make ("Hidden", 900, 900, false);
    const auto untitled = make ("", 900, 900);
    const auto transient = make ("Dialog", 900, 900);
    // The transient hint on this otherwise qualifying dialog keeps it from being chosen, although
    // it is larger than big.
    XSetTransientForHint (display, transient, big);
    // Gives the window another process's id, so a window of another program is never chosen.
    const auto foreign = make ("Another program", 900, 900, true, (unsigned long) ::getpid() + 100000);
    XSync (display, False);

    ASSERT_TRUE (teskPostSpaceToHost (reinterpret_cast<void*> ((juce::pointer_sized_uint) editorView)));

    // Own is excluded as the editor's window, and hidden, untitled, transient and foreign do not
    // count, which leaves big as the largest.
    EXPECT_EQ (keysFor (big), pressAndRelease);
    EXPECT_EQ (focus(), big);

    for (auto w : { own, editorView, hidden, untitled, transient, foreign })
        EXPECT_TRUE (keysFor (w).empty()) << "window " << w;
}

TEST_F (HostWindows, TheActiveWindowGoesFirstUnlessItIsTheEditorsOwn)
{
    const auto own = make ("Editor", 1000, 700);
    const auto big = make ("Arrangement", 600, 400);
    const auto small = make ("Mixer", 200, 100);

    // The active window wins even though it is the smallest.
    setActive (small);
    ASSERT_TRUE (teskPostSpaceToHost (reinterpret_cast<void*> ((juce::pointer_sized_uint) own)));
    EXPECT_EQ (keysFor (small), pressAndRelease);
    EXPECT_TRUE (keysFor (big).empty());

    // When the active window is the editor's own, the choice falls back to the search, and big is
    // the largest.
    setActive (own);
    ASSERT_TRUE (teskPostSpaceToHost (reinterpret_cast<void*> ((juce::pointer_sized_uint) own)));
    EXPECT_EQ (keysFor (big), pressAndRelease);
    EXPECT_TRUE (keysFor (small).empty());
    EXPECT_TRUE (keysFor (own).empty());
}

TEST_F (HostWindows, WithNoOtherWindowTheEditorsOwnGetsItAndWithoutThatNothingIsPosted)
{
    // With no windows and no editor window, nothing is posted.
    EXPECT_FALSE (teskPostSpaceToHost (nullptr));

    // A view whose window is gone gets nothing posted, and the process goes on.
    EXPECT_FALSE (teskPostSpaceToHost (reinterpret_cast<void*> ((juce::pointer_sized_uint) 0x1ffff0)));

    // An untitled window and an unmapped window do not count, so nothing is still posted.
    make ("", 900, 900);
    make ("Hidden", 900, 900, false);
    EXPECT_FALSE (teskPostSpaceToHost (nullptr));

    // This is the only window that counts, so the editor's own window gets the key and the input
    // focus.
    const auto own = make ("Editor", 1000, 700);
    ASSERT_TRUE (teskPostSpaceToHost (reinterpret_cast<void*> ((juce::pointer_sized_uint) own)));
    EXPECT_EQ (keysFor (own), pressAndRelease);
    EXPECT_EQ (focus(), own);
}
