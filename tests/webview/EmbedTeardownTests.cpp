// A host that closes its window before it deletes the editor: the page's embedded window goes
// with it, and what is still said to that window must not end the host. This program, like a
// host that keeps Xlib's default error handler, ends on the first X error nobody traps.

#include "HostWindow.h"
#include "WebViewTestSupport.h"
#include "platform/x11/ScopedXErrorTrap.h"

namespace tesk::test
{
TEST_F (WebViewTest, TheHostClosingItsWindowFirstEndsNothing)
{
    HostWindow host;
    ASSERT_TRUE (host.isOpen());

    juce::Component editor;
    editor.setSize (400, 300);
    editor.addAndMakeVisible (*view);
    editor.addToDesktop (0, host.nativeHandle());
    editor.setVisible (true);

    loadPage();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view->getNumChildComponents() > 0; }, webViewTimeoutMs))
        << "the page's window was never embedded";
    const auto helper = view->getHelperProcessId();

    // The host closes its window, and every window inside it goes too.
    host.destroy();

    {
        // The framework takes its own window off the desktop, which complains as it goes:
        // that is not the view's to answer for.
        const platform::ScopedXErrorTrap trap;
        editor.removeFromDesktop();
    }

    // Then the editor is deleted, and the view with it; its embedding goes a little later.
    view.reset();
    runMessageLoopFor (500);

    EXPECT_TRUE (processIsGone (helper));
}
}
