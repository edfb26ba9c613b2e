#pragma once

#include "PageServer.h"
#include "platform/webview/HelperWebView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace tesk::test
{
/** Generous: a loaded two-core machine can take seconds to start WebKit. */
constexpr int webViewTimeoutMs = 30000;

/** The standalone application gets JUCE's forgiving X error handler; a test program that puts
    windows on screen sets one itself, or Xlib ends it over harmless errors (window manager
    atoms missing on a bare Xvfb). */
void forgiveXErrorsInThisProcess();

inline juce::File webViewHelper()
{
    return juce::File (TESK_WEBVIEW_HELPER);
}

/** The pages every web view test can load. "/page.html" fills the view with a text field and
    counts clicks; both pages name themselves in window.pageName. */
inline std::map<juce::String, juce::String> testPages()
{
    return {
        { "/page.html",
          "<!doctype html><html><head><meta charset='utf-8'><title>page</title>"
          "<style>html,body{margin:0;height:100%;overflow:hidden}"
          "#field{position:absolute;left:0;top:0;width:100%;height:100%;box-sizing:border-box}</style></head>"
          "<body><textarea id='field'></textarea><script>"
          "window.pageName='first'; window.clicks=0;"
          "document.addEventListener('mousedown', function(){ window.clicks++; });"
          "</script></body></html>" },
        { "/other.html",
          "<!doctype html><html><head><meta charset='utf-8'></head><body>"
          "<script>window.pageName='second';</script></body></html>" }
    };
}

/** Runs one script and waits for its answer; nothing when none came in time. */
inline std::optional<WebViewResult> evaluateAndWait (WebView& view, const juce::String& script,
                                                     int timeoutMs = webViewTimeoutMs)
{
    std::optional<WebViewResult> answer;
    view.evaluate (script, [&answer] (const WebViewResult& r) { answer = r; });
    runMessageLoopUntil ([&answer] { return answer.has_value(); }, timeoutMs);
    return answer;
}

/** The script's value as text, or "error: …", or "(no answer)". */
inline juce::String describe (const std::optional<WebViewResult>& answer)
{
    if (! answer.has_value())
        return "(no answer)";

    if (auto* e = answer->getError())
        return "error: " + *e;

    const auto& v = *answer->getResult();
    return v.isVoid() ? juce::String ("(void)") : v.isString() ? v.toString() : juce::JSON::toString (v, true);
}

inline bool processIsGone (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}

/** A server with the test pages and a view on it, sized 400 x 300. */
class WebViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display";

        server = std::make_unique<PageServer> (testPages());
        ASSERT_TRUE (server->isListening());
        view = std::make_unique<webview::HelperWebView> (webViewHelper());
        view->setSize (400, 300);
    }

    void TearDown() override
    {
        view.reset();
        server.reset();
    }

    /** Loads the test page and waits until scripts see it. */
    void loadPage (const juce::String& path = "/page.html")
    {
        view->goToURL (server->address (path));
        ASSERT_TRUE (evaluateAndWait (*view, "window.pageName").has_value());
    }

    std::unique_ptr<PageServer> server;
    std::unique_ptr<webview::HelperWebView> view;
};
}
