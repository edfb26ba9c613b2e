/*
 * Tests how a helper-process web view lives and dies. Every waiting script must fail with an error
 * when the helper is killed, missing or without a display, and failures come later rather than
 * from inside evaluate. Destroying the view drops waiting callbacks and ends the helper, and
 * waiting scripts are bounded. The helper and its own child processes must die with the view's
 * parent. Collected and evaluateAll record each answer as text and whether any came back during
 * the call; the last test spawns this executable again to run the disabled test as that parent.
 */
#include "WebViewTestSupport.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tesk::test
{
namespace
{
struct Collected
{
    std::vector<juce::String> answers;
    bool calledInside = false;
};

/** Gives each script and collects the answers as text, noting a call from inside evaluate. */
void evaluateAll (WebView& view, const juce::StringArray& scripts, Collected& collected)
{
    for (const auto& script : scripts)
    {
        // True only while evaluate runs, so a callback made from inside the call sets
        // calledInside.
        bool inside = true;
        view.evaluate (script, [&collected, &inside] (const WebViewResult& r)
        {
            collected.calledInside |= inside;
            collected.answers.push_back (describe (r));
        });
        inside = false;
    }
}

/** The processes whose parent is this one (WebKit's own, for the helper). */
std::vector<int> childrenOf (int parent)
{
    std::vector<int> children;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        // A stat line reads "pid (name) state ppid ..."; taking the text after the last ')' keeps
        // a name with spaces from shifting the fields, so for "S 45 ..." fields[1] is the parent
        // id 45.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        if (entry.getFileName().containsOnly ("0123456789") && fields.size() > 2 && fields[1].getIntValue() == parent)
            children.push_back (entry.getFileName().getIntValue());
    }

    return children;
}

// Spins for 4000 ms before answering 'late', keeping the helper busy so scripts given after it are
// still waiting.
const juce::String busyScript = "(function(){ var t = Date.now(); while (Date.now() - t < 4000) {} return 'late'; })()";
}

TEST_F (WebViewTest, AKilledHelperFailsEveryScriptAndStartsAgainOnTheNextPage)
{
    loadPage();
    const auto firstHelper = view->getHelperProcessId();
    ASSERT_GT (firstHelper, 0);

    Collected running;
    evaluateAll (*view, { "'before'", busyScript, "'after'", "'and after'" }, running);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! running.answers.empty(); }, webViewTimeoutMs));
    runMessageLoopFor (300);     // the busy script is running now

    ::kill (firstHelper, SIGKILL);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return running.answers.size() == 4; }, webViewTimeoutMs));

    EXPECT_EQ (running.answers[0], "before");   // a result that came back is kept
    for (size_t i = 1; i < 4; ++i)
        EXPECT_TRUE (running.answers[i].startsWith ("error: ")) << running.answers[i];

    EXPECT_EQ (view->getHelperProcessId(), 0);
    EXPECT_TRUE (processIsGone (firstHelper));

    // Until the next page, scripts fail at once, never from inside the call.
    Collected afterDeath;
    evaluateAll (*view, { "'x'", "'y'" }, afterDeath);
    // Nothing has arrived right after the calls: failures come back through the message loop, not
    // inside evaluate.
    EXPECT_TRUE (afterDeath.answers.empty());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return afterDeath.answers.size() == 2; }, 5000));
    EXPECT_FALSE (afterDeath.calledInside);
    EXPECT_TRUE (afterDeath.answers[0].startsWith ("error: ")) << afterDeath.answers[0];

    // Going to a page starts a new helper, with a new process id, which loads the second page.
    view->goToURL (server->address ("/other.html"));
    EXPECT_EQ (describe (evaluateAndWait (*view, "window.pageName")), "second");
    EXPECT_NE (view->getHelperProcessId(), firstHelper);
}

TEST_F (WebViewTest, DestroyingTheViewCallsNoWaitingCallbackAndEndsTheHelper)
{
    loadPage();
    const auto helper = view->getHelperProcessId();
    int calls = 0;

    // One busy script and 20 behind it, so 21 callbacks are waiting when the view goes 300 ms
    // later.
    view->evaluate (busyScript, [&calls] (const WebViewResult&) { ++calls; });
    for (int i = 0; i < 20; ++i)
        view->evaluate ("'queued " + juce::String (i) + "'", [&calls] (const WebViewResult&) { ++calls; });

    runMessageLoopFor (300);
    view.reset();
    runMessageLoopFor (1000);

    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (processIsGone (helper));
}

TEST_F (WebViewTest, ACallbackMayDestroyTheViewWhileOthersWait)
{
    loadPage();
    std::vector<int> called;

    for (int i = 0; i < 5; ++i)
        view->evaluate ("'" + juce::String (i) + "'", [this, &called, i] (const WebViewResult&)
        {
            called.push_back (i);
            // The callback for 1 destroys the view, so those for 2 to 4 must never run.
            if (i == 1)
                view.reset();
        });

    runMessageLoopUntil ([&] { return view == nullptr; }, webViewTimeoutMs);
    runMessageLoopFor (500);
    EXPECT_EQ (called, (std::vector<int> { 0, 1 }));
}

TEST_F (WebViewTest, AStuckPageBoundsTheScriptsWaiting)
{
    // Limits of 8 and 1024 * 1024; the ninth script and the 2 MiB one below go past them.
    view = std::make_unique<webview::HelperWebView> (webViewHelper(), webview::HelperWebView::Limits { 8, 1024 * 1024 });
    // This path is never answered, so the page never loads and every script keeps waiting.
    view->goToURL (server->address ("/hang"));   // scripts wait for a page that never comes

    Collected accepted, refused;
    juce::StringArray eight;
    for (int i = 0; i < 8; ++i)
        eight.add ("1");

    evaluateAll (*view, eight, accepted);
    evaluateAll (*view, { "2" }, refused);
    EXPECT_TRUE (refused.answers.empty());    // never from inside the call

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! refused.answers.empty(); }, 5000));
    EXPECT_TRUE (refused.answers[0].startsWith ("error: too many scripts")) << refused.answers[0];
    EXPECT_TRUE (accepted.answers.empty());
    // The refused script is not counted: the eight accepted scripts still wait, none answered.
    EXPECT_EQ (view->getNumWaitingScripts(), 8);

    // The byte bound too.
    Collected tooBig;
    evaluateAll (*view, { "'" + juce::String::repeatedString ("x", 2 * 1024 * 1024) + "'" }, tooBig);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! tooBig.answers.empty(); }, 5000));
    EXPECT_TRUE (tooBig.answers[0].startsWith ("error: too many scripts")) << tooBig.answers[0];
}

TEST (WebViewWithoutHelper, AMissingProgramFailsEveryScriptAndTeskCarriesOn)
{
    // A helper program that does not exist: both scripts fail later with an error calling it
    // missing, and no helper process exists.
    webview::HelperWebView view (juce::File (TESK_BINARY_DIR).getChildFile ("no-such-web-view"));
    view.goToURL ("http://127.0.0.1:9/");

    Collected collected;
    evaluateAll (view, { "1", "2" }, collected);
    EXPECT_TRUE (collected.answers.empty());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return collected.answers.size() == 2; }, 5000));
    EXPECT_FALSE (collected.calledInside);
    EXPECT_TRUE (collected.answers[0].contains ("missing")) << collected.answers[0];
    EXPECT_EQ (view.getHelperProcessId(), 0);
}

TEST (WebViewWithoutHelper, NoDisplayFailsEveryScript)
{
    // With DISPLAY set to ":4242", each of the three scripts must fail with the same no-display
    // error.
    const ScopedEnv noDisplay ("DISPLAY", juce::String (":4242"));
    webview::HelperWebView view (webViewHelper());

    Collected collected;
    evaluateAll (view, { "1", "2", "3" }, collected);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return collected.answers.size() == 3; }, webViewTimeoutMs));
    for (const auto& answer : collected.answers)
        EXPECT_EQ (answer, "error: no display for the web view");
}

//==============================================================================
// Run on its own in a child process by the test below: shows a page, writes the helper's
// process id to the file named on the command line, then waits to be killed.
TEST_F (WebViewTest, DISABLED_ParentOfAHelper)
{
    // The DISABLED_ prefix keeps normal runs from running this test. The pid file's name comes
    // from TESK_TEST_PID_FILE, and the minute-long loop keeps the process alive until it is
    // killed.
    loadPage();
    const auto pidFile = juce::SystemStats::getEnvironmentVariable ("TESK_TEST_PID_FILE", {});
    juce::File (pidFile).replaceWithText (juce::String (view->getHelperProcessId()));
    runMessageLoopFor (60000);
}

TEST (WebViewParent, TheHelperDiesWithItsParent)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";

    const auto pidFile = makeTempFolder().getChildFile ("helper.pid");
    const ScopedEnv pidFileEnv ("TESK_TEST_PID_FILE", pidFile.getFullPathName());

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const juce::String filter = "--gtest_filter=WebViewTest.DISABLED_ParentOfAHelper";
    // Runs only the disabled parent test in a copy of this executable; environ passes on the pid
    // file variable set just above.
    char* argv[] = { const_cast<char*> (self.toRawUTF8()), const_cast<char*> ("--gtest_also_run_disabled_tests"),
                     const_cast<char*> (filter.toRawUTF8()), nullptr };
    pid_t parent = -1;
    ASSERT_EQ (::posix_spawn (&parent, self.toRawUTF8(), nullptr, nullptr, argv, environ), 0);

    const auto wrotePid = runMessageLoopUntil ([&] { return pidFile.loadFileAsString().getIntValue() > 0; },
                                               webViewTimeoutMs);
    const auto helper = pidFile.loadFileAsString().getIntValue();

    const auto helperWasRunning = wrotePid && ! processIsGone (helper);
    // The helper's children are read while it still lives, before the parent is killed.
    const auto webKitProcesses = childrenOf (helper);

    ::kill (parent, SIGKILL);
    ::waitpid (parent, nullptr, 0);
    // Asserted only after the spawned parent is killed and reaped, so a failure here leaves no
    // process running.
    ASSERT_TRUE (helperWasRunning);

    EXPECT_FALSE (webKitProcesses.empty());
    // Within ten seconds the helper and every child it had must be gone.
    EXPECT_TRUE (runMessageLoopUntil ([&]
    {
        return processIsGone (helper)
            && std::all_of (webKitProcesses.begin(), webKitProcesses.end(), processIsGone);
    }, 10000));
}
}
