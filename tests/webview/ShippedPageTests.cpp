// The page that ships with Tesk, served by the web view helper from its folder under an origin
// of its own; pages that cannot load; the page's pixels on a scaled display.

#include "WebViewTestSupport.h"

#include "core/Log.h"
#include "editor/PageAddress.h"
#include "platform/webview/NotLoadedMessage.h"
#include "platform/webview/ShippedPage.h"

#include <cstdlib>
#include <unistd.h>

namespace tesk::test
{
namespace shipped = webview::shippedpage;

// relativeFileFor accepts only host "page" under its own scheme, matched without regard to case.
// It drops the query and fragment, turns a trailing slash into that folder's index.html and
// decodes escapes before judging the path. Encoded dots, slashes, backslashes and control bytes
// are therefore refused like literal ones, as are empty or dot-led segments and broken escapes.
TEST (ShippedPage, AddressesNameFilesInsideTheFolderOnly)
{
    struct Row { const char* address; const char* file; };   // file nullptr: refused
    const Row rows[] = {
        { "tesk://page/index.html?plugin=1&v=Aug212026",  "index.html" },
        { "TESK://Page/index.html#top",                   "index.html" },
        { "tesk://page/",                                 "index.html" },
        { "tesk://page/img/logo.png",                     "img/logo.png" },
        { "tesk://page/img/",                             "img/index.html" },
        { "tesk://page/a%20b.css",                        "a b.css" },
        { "tesk://page/%2e%2e/secret.html",               nullptr },     // out of the folder
        { "tesk://page/img/%2E%2E/%2E%2E/x",              nullptr },
        { "tesk://page/../secret.html",                   nullptr },
        { "tesk://page/.hidden",                          nullptr },
        { "tesk://page/a//b.html",                        nullptr },
        { "tesk://page/a%2fb/..%2f..%2fx",                nullptr },
        { "tesk://page/a%5c..%5cx",                       nullptr },     // a backslash
        { "tesk://page/a%00.html",                        nullptr },
        { "tesk://page/a%0a.html",                        nullptr },
        { "tesk://page/a%2",                              nullptr },     // a broken escape
        { "tesk://page/a%zz",                             nullptr },
        { "tesk://other/index.html",                      nullptr },     // another host
        { "tesk://page.example/index.html",               nullptr },
        { "tesk://pageindex.html",                        nullptr },
        { "http://page/index.html",                       nullptr },
        { "tesk://page",                                  nullptr },
    };

    for (const auto& row : rows)
    {
        const auto file = shipped::relativeFileFor (row.address);
        // The refusal is checked first and the file compared only when both sides expect one, so a
        // wrong refusal never dereferences an empty optional.
        EXPECT_EQ (file.has_value(), row.file != nullptr) << row.address;

        if (file.has_value() && row.file != nullptr)
            EXPECT_EQ (*file, std::string (row.file)) << row.address;
    }

    // The type follows the extension without regard to case; a name with no extension falls back
    // to application/octet-stream.
    EXPECT_STREQ (shipped::contentTypeFor ("index.html"), "text/html");
    EXPECT_STREQ (shipped::contentTypeFor ("page.JS"), "text/javascript");
    EXPECT_STREQ (shipped::contentTypeFor ("page.css"), "text/css");
    EXPECT_STREQ (shipped::contentTypeFor ("README"), "application/octet-stream");
}

TEST (NotLoadedMessage, NamesWhatFailedTheAddressAndTheLogAsPlainText)
{
    // Address and reason are escaped as HTML text, with <, >, &, ' and " becoming entities, so the
    // address's script shows as text and never runs; the log path passes through unchanged.
    const auto html = webview::notLoadedMessage ("http://x/<script>alert(1)</script>?a=1&b='2'",
                                                 "it's \"gone\" <b>", juce::File ("/home/me/.config/MOLV Tesk/logs/tesk.log"));

    for (const auto* part : { "http://x/&lt;script&gt;alert(1)&lt;/script&gt;?a=1&amp;b=&#39;2&#39;",
                              "it&#39;s &quot;gone&quot; &lt;b&gt;", "/home/me/.config/MOLV Tesk/logs/tesk.log",
                              "could not be loaded" })
        EXPECT_TRUE (html.contains (part)) << part << "\n" << html;

    EXPECT_FALSE (html.contains ("<script")) << html;
    EXPECT_FALSE (html.contains ("<b>")) << html;
}

//==============================================================================
/** A page folder of the test's own, a file beside it that must never be served, and a view on
    it, on screen. */
class ShippedPageTest : public ::testing::Test
{
protected:
    // Builds a page folder with a script in a subfolder, a secret.html beside the folder that sets
    // pageName to 'secret' if it ever runs, and a link.html inside the folder that points at it,
    // so a served symlink would be caught.
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display";

        forgiveXErrorsInThisProcess();
        const auto root = makeTempFolder ("shipped");
        folder = root.getChildFile ("page");
        folder.getChildFile ("sub").createDirectory();
        folder.getChildFile ("index.html").replaceWithText (
            "<!doctype html><html><head><meta charset='utf-8'><script src='sub/page.js'></script></head>"
            "<body style='margin:0'>shipped</body></html>");
        folder.getChildFile ("sub/page.js").replaceWithText ("window.pageName = 'shipped';");
        root.getChildFile ("secret.html").replaceWithText ("<script>window.pageName = 'secret';</script>");
        // symlink returns 0 on success; a failed assertion here ends SetUp, and the test body does
        // not run.
        ASSERT_EQ (::symlink (root.getChildFile ("secret.html").getFullPathName().toRawUTF8(),
                              folder.getChildFile ("link.html").getFullPathName().toRawUTF8()), 0);
    }

    void TearDown() override
    {
        view.reset();
    }

    void showView()
    {
        // The view serves this folder for the page's addresses; each showView call makes a fresh
        // view.
        view = std::make_unique<webview::HelperWebView> (webViewHelper(), folder);
        view->setBounds (60, 40, 400, 300);
        view->addToDesktop (0);
        view->setVisible (true);
    }

    /** Goes to the address and gives the page's text once it holds this fragment (the message
        for a page that could not load follows the failed load a moment later). */
    juce::String goTo (const juce::String& address, const juce::String& fragment)
    {
        // Polls until the text holds the fragment or the timeout passes, and returns the last text
        // read either way, so a failed expectation shows what the page did show.
        view->goToURL (address);
        juce::String text;
        runMessageLoopUntil ([&] {
            // An empty string while the document has no body yet keeps the poll going rather than
            // failing.
            text = describe (evaluateAndWait (*view, "document.body ? document.body.innerText : ''"));
            return text.contains (fragment);
        }, webViewTimeoutMs);
        return text;
    }

    juce::File folder;
    std::unique_ptr<webview::HelperWebView> view;
};

TEST_F (ShippedPageTest, IsServedFromItsFolderWithTheOriginTheBridgeExpects)
{
    showView();
    const juce::String address = "tesk://page/index.html?plugin=1&v=1";
    EXPECT_EQ (goTo (address, "shipped"), "shipped");
    EXPECT_EQ (describe (evaluateAndWait (*view, "window.pageName")), "shipped") << "its script, from a folder inside";
    // The page's origin must be the one editor::originOf derives from the address, and its context
    // must be secure.
    EXPECT_EQ (describe (evaluateAndWait (*view, "window.location.origin")), editor::originOf (address));
    EXPECT_EQ (describe (evaluateAndWait (*view, "window.isSecureContext")), "true");
}

TEST_F (ShippedPageTest, APageThatCannotLoadShowsWhatFailedAndIsLogged)
{
    PageServer server (testPages());
    // A server made and destroyed at once: its port was free a moment ago and nobody listens there
    // now.
    const auto closedPort = [] { PageServer gone ({}); return gone.address ("/index.html"); }();
    showView();

    struct Row { juce::String address; const char* why; };
    // An empty reason is contained in any text, so the closed-port row checks only the message,
    // the address and the log path.
    const Row rows[] = {
        { "tesk://page/missing.html",            "no such file" },
        { "tesk://page/link.html",               "not a file of Tesk's page folder" },  // a link out of the folder
        { "tesk://page/sub%2f..%2f..%2fsecret.html", "not an address of Tesk's page" },
        { "tesk://elsewhere/index.html",         "not an address of Tesk's page" },
        { server.address ("/nothing-here.html"), "the server answered 404" },
        { closedPort,                            "" },                                   // nobody listens
        { "http://127.0.0.1:9/index.html",      "the web view refused the address" },  // a port WebKit will not use
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.address);
        // Every failure message names the address, so waiting for the address waits for the
        // message.
        const auto shown = goTo (row.address, row.address);
        EXPECT_TRUE (shown.contains ("could not be loaded")) << shown;
        EXPECT_TRUE (shown.contains (row.address)) << shown;
        EXPECT_TRUE (shown.contains (row.why)) << shown;
        EXPECT_TRUE (shown.contains (teskLogFile().getFullPathName())) << shown;
        // Checked after every row, so any route out of the folder that loaded secret.html is
        // caught.
        EXPECT_NE (describe (evaluateAndWait (*view, "window.pageName")), "secret") << "a file outside the folder ran";

        // One line: what, the address and why.
        const auto log = teskLogFile().loadFileAsString();
        bool logged = false;
        // Passes if any one log line holds the whole message, dash, address and reason and closes
        // its parenthesis.
        for (const auto& line : juce::StringArray::fromLines (log))
            logged |= line.contains ("web view: the page could not be loaded" + logDash() + row.address + " (" + row.why)
                   && line.endsWith (")");
        EXPECT_TRUE (logged) << log;
    }

    // A page that loads afterwards is shown as usual.
    EXPECT_EQ (goTo ("tesk://page/index.html", "shipped"), "shipped");
}

TEST_F (ShippedPageTest, WithoutItsFolderTheShippedPageSaysSo)
{
    // A sibling named "gone" that SetUp never makes, so the view gets a folder that does not
    // exist.
    folder = folder.getSiblingFile ("gone");
    showView();
    const auto shown = goTo ("tesk://page/index.html", "could not be loaded");
    EXPECT_TRUE (shown.contains ("Tesk's page folder is missing")) << shown;
}

//==============================================================================
/** The page's pixels are the view's, on a display GDK scales (GDK_SCALE) and when the
    framework's own scale is not 1: what the page measures lands where the editor puts it. */
TEST_F (ShippedPageTest, ThePagesPixelsAreTheViewsOnAScaledDisplay)
{
    struct Row { const char* gdkScale; float globalScale; };
    // Each row pairs GDK_SCALE, unset or 2, with a framework scale of 1, 1.5 or 2; in every case
    // the page must measure 400x300, the size showView gives the view.
    const Row rows[] = { { nullptr, 1.0f }, { "2", 1.0f }, { "2", 1.5f }, { nullptr, 2.0f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.gdkScale != nullptr ? row.gdkScale : "-") + " / " + juce::String (row.globalScale));
        const ScopedEnv gdkScale ("GDK_SCALE", row.gdkScale != nullptr ? std::optional<juce::String> (row.gdkScale) : std::nullopt);
        juce::Desktop::getInstance().setGlobalScaleFactor (row.globalScale);

        showView();
        EXPECT_EQ (goTo ("tesk://page/index.html", "shipped"), "shipped");
        // Polled, so a size that settles only after the load still passes.
        EXPECT_TRUE (runMessageLoopUntil ([&] {
            return describe (evaluateAndWait (*view, "window.innerWidth + 'x' + window.innerHeight")) == "400x300";
        }, webViewTimeoutMs)) << describe (evaluateAndWait (*view, "window.innerWidth + 'x' + window.innerHeight"));

        // The view goes and the scale returns to 1 before the next row, whose showView makes a new
        // view under that row's settings.
        view.reset();
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }
}
}
