// The hosted editor's own native window inside the editor's window, on the virtual display:
// placed in the owner's coordinates and cut to the owner, kept above a sibling window that appears later (as the
// page's program does), following its content's size, and surviving the owner's window being
// destroyed under it, as a host does when it closes the editor.

#include "platform/HostedEditorWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace tesk::test;

namespace
{
Window windowOf (juce::Component& c)
{
    return (Window) reinterpret_cast<juce::pointer_sized_uint> (c.getPeer()->getNativeHandle());
}

/** The children of an X window, bottom to top, and its parent. */
struct Tree
{
    Window parent = 0;
    std::vector<Window> children;
};

Tree treeOf (Display* display, Window w)
{
    Window root = 0, parent = 0, *list = nullptr;
    unsigned int count = 0;
    Tree t;

    if (XQueryTree (display, w, &root, &parent, &list, &count) != 0)
    {
        t.parent = parent;
        t.children.assign (list, list + count);
    }

    if (list != nullptr)
        XFree (list);

    return t;
}

struct Filled final : juce::Component
{
    void paint (juce::Graphics& g) override     { g.fillAll (juce::Colours::red); }
};
}

TEST (HostedEditorWindow, StaysAboveTheOwnersOtherWindowsAndOutlivesTheOwnersWindow)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "needs an X display (the test script starts Xvfb)";

    // A desktop has these long before any plug-in opens a window; JUCE looks them up without
    // making them, and a bare virtual display may not have them yet.
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);

    XSync (display, False);

    juce::Component owner;
    owner.setBounds (100, 100, 600, 400);
    owner.addToDesktop (0);
    owner.setVisible (true);
    XSync (display, False);

    Filled content;
    content.setSize (200, 100);
    int resizes = 0;
    auto window = std::make_unique<tesk::HostedEditorWindow> (owner, content, [&] { ++resizes; });
    window->setContentBounds ({ 50, 40, 200, 100 });

    ASSERT_TRUE (window->isShownInOwnersWindow());
    EXPECT_EQ (treeOf (display, windowOf (*window)).parent, windowOf (owner));
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (50, 40, 200, 100));
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (200, 100));

    // Another window put into the owner's window later covers it only for a moment.
    const auto page = XCreateSimpleWindow (display, windowOf (owner), 0, 0, 600, 400, 0, 0, 0);
    XMapWindow (display, page);
    XSync (display, False);
    ASSERT_EQ (treeOf (display, windowOf (owner)).children.back(), page);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return treeOf (display, windowOf (owner)).children.back() == windowOf (*window); }, 3000));

    // The content resizing itself takes the window along, where it is.
    content.setSize (300, 150);
    EXPECT_EQ (resizes, 1);
    EXPECT_EQ (window->getContentBounds(), juce::Rectangle<int> (50, 40, 300, 150));
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (50, 40, 300, 150));

    // Reaching out of the owner (an editor scrolled partly out of the page), only the part
    // inside shows, the content keeping its place; wholly outside, nothing shows.
    struct Step { juce::Rectangle<int> content, window, contentInWindow; bool shown; };
    const Step steps[] = {
        { { 50, -30, 300, 150 },  { 50, 0, 300, 120 },   { 0, -30, 300, 150 },  true  },
        { { 450, 300, 300, 150 }, { 450, 300, 150, 100 }, { 0, 0, 300, 150 },   true  },
        { { -20, 10, 300, 150 },  { 0, 10, 280, 150 },   { -20, 0, 300, 150 },  true  },
        { { 50, -200, 300, 150 }, {},                    {},                    false },
        { { 50, 40, 300, 150 },   { 50, 40, 300, 150 },  { 0, 0, 300, 150 },    true  },
    };

    for (auto& step : steps)
    {
        window->setContentBounds (step.content);
        EXPECT_EQ (window->getContentBounds(), step.content);
        EXPECT_EQ (window->isShownInOwnersWindow(), step.shown) << step.content.toString();

        if (step.shown)
        {
            EXPECT_EQ (window->getBounds(), step.window) << step.content.toString();
            EXPECT_EQ (content.getBounds(), step.contentInWindow) << step.content.toString();
        }
    }

    EXPECT_EQ (resizes, 1);

    // The owner's window is destroyed, with ours inside it, and the owner gets a new one:
    // ours follows, and no X error about the old one ends the process.
    owner.removeFromDesktop();
    owner.addToDesktop (0);
    owner.setVisible (true);
    ASSERT_TRUE (window->isShownInOwnersWindow());
    EXPECT_EQ (treeOf (display, windowOf (*window)).parent, windowOf (owner));

    // Once more, and this time the window goes while the owner has none.
    owner.removeFromDesktop();
    window.reset();
    XCloseDisplay (display);
}
