/*
 * Drives real X input at a web view shown on the desktop through the external xdotool program. The
 * page's inner size must follow the component's size, a click at the view's centre must raise the
 * page's click count, and typed text must land in the element with id "field". runTool starts a
 * command and gives its exit code, or -1 if it would not start.
 */
#include "WebViewTestSupport.h"

namespace tesk::test
{
namespace
{
int runTool (const juce::StringArray& args)
{
    juce::ChildProcess tool;
    if (! tool.start (args))
        return -1;
    // Waits at most ten seconds for the tool to end.
    tool.waitForProcessToFinish (10000);
    return (int) tool.getExitCode();
}
}

TEST_F (WebViewTest, ThePageGetsClicksAndKeysAndFollowsTheViewsSize)
{
    forgiveXErrorsInThisProcess();
    view->setTopLeftPosition (60, 40);
    view->addToDesktop (0);
    view->setVisible (true);
    loadPage();

    EXPECT_TRUE (runMessageLoopUntil ([&] {
        return describe (evaluateAndWait (*view, "window.innerWidth + 'x' + window.innerHeight")) == "400x300";
    }, webViewTimeoutMs));

    view->setSize (520, 380);
    EXPECT_TRUE (runMessageLoopUntil ([&] {
        return describe (evaluateAndWait (*view, "window.innerWidth + 'x' + window.innerHeight")) == "520x380";
    }, webViewTimeoutMs));

    // On a loaded machine the embedded window may map after the first click: click again
    // until the page has counted one, a few seconds apart.
    const auto centre = view->getScreenBounds().getCentre();
    bool clicked = false;

    for (int attempt = 0; attempt < 10 && ! clicked; ++attempt)
    {
        ASSERT_EQ (runTool ({ "xdotool", "mousemove", juce::String (centre.x), juce::String (centre.y), "click", "1" }), 0);
        clicked = runMessageLoopUntil ([&] {
            return describe (evaluateAndWait (*view, "window.clicks >= 1")) == "true";
        }, 3000);
    }

    EXPECT_TRUE (clicked);

    // Types the four letters 20 ms apart; the page's field must then hold exactly the typed word.
    ASSERT_EQ (runTool ({ "xdotool", "type", "--delay", "20", "tesk" }), 0);
    EXPECT_TRUE (runMessageLoopUntil ([&] {
        return describe (evaluateAndWait (*view, "document.getElementById('field').value")) == "tesk";
    }, webViewTimeoutMs)) << describe (evaluateAndWait (*view, "document.getElementById('field').value"));
}
}
