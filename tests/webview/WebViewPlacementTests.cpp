// Google Test first: the X headers' macros (None, Bool) would break it.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "WebViewTestSupport.h"

namespace tesk::test
{
namespace
{
/** The bounds of the native windows directly inside a window, in its coordinates. */
std::vector<juce::Rectangle<int>> childWindowsOf (void* nativeWindow)
{
    std::vector<juce::Rectangle<int>> found;
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (x11->xQueryTree (display, (::Window) reinterpret_cast<juce::pointer_sized_uint> (nativeWindow),
                         &root, &parent, &children, &count) == 0)
        return found;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes a;
        if (x11->xGetWindowAttributes (display, children[i], &a) != 0)
            found.emplace_back (a.x, a.y, a.width, a.height);
    }

    if (children != nullptr)
        x11->xFree (children);

    return found;
}

bool hasChildWindowAt (void* nativeWindow, juce::Rectangle<int> bounds)
{
    const auto children = childWindowsOf (nativeWindow);
    return std::find (children.begin(), children.end(), bounds) != children.end();
}
}

// The standalone application moves its editor, not the web view in it, when its banner comes
// or goes: the page's window must follow a parent's move as it follows the view's own.
TEST_F (WebViewTest, ThePagesWindowFollowsWhenOnlyAParentMoves)
{
    forgiveXErrorsInThisProcess();

    juce::Component window, editor;
    window.setBounds (60, 40, 400, 340);
    editor.setBounds (0, 30, 400, 300);
    editor.addAndMakeVisible (*view);
    view->setBounds (0, 0, 400, 300);
    window.addAndMakeVisible (editor);
    window.addToDesktop (0);
    window.setVisible (true);
    loadPage();

    auto* peerWindow = window.getPeer()->getNativeHandle();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hasChildWindowAt (peerWindow, { 0, 30, 400, 300 }); }, webViewTimeoutMs));

    struct Step { juce::Point<int> editorAt; juce::Rectangle<int> expected; };
    const Step steps[] = {
        { { 0, 0 },   { 0, 0, 400, 300 } },       // the banner went away
        { { 0, 30 },  { 0, 30, 400, 300 } },      // and came back
        { { 25, 10 }, { 25, 10, 400, 300 } },
    };

    for (auto& step : steps)
    {
        editor.setTopLeftPosition (step.editorAt);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return hasChildWindowAt (peerWindow, step.expected); }, 5000))
            << "editor at " << step.editorAt.toString() << ": windows inside are "
            << [&] { juce::StringArray s; for (auto& r : childWindowsOf (peerWindow)) s.add (r.toString()); return s.joinIntoString (" | "); }();
    }

    editor.removeChildComponent (view.get());
}
}
