// The editor on a fake web view: its address, its ticks and pushes, and the page's replies.

#include "catalogue/ScanFolders.h"
#include "core/BuildInfo.h"
#include "editor/PageAddress.h"
#include "editor/TeskWebEditor.h"
#include "engine/PresetFiles.h"
#include "support/FakeWebView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tesk::test;

namespace
{
const juce::String pageUrl = "http://127.0.0.1:8000/index.html";

// Scripts are sorted by the page function they call. Each tick sends one state push, so counting
// state pushes counts ticks.
bool isStatePush (const juce::String& script)    { return script.contains ("applyState("); }
bool isListPush (const juce::String& script)     { return script.contains ("setPluginList("); }
bool isPresetPush (const juce::String& script)   { return script.contains ("setPresetList("); }

/** Counts the view's bound changes. */
struct BoundsCounter final : juce::ComponentListener
{
    // Each move or resize counts as one change, so each nudge of the view adds two: one when
    // narrowed and one when restored.
    void componentMovedOrResized (juce::Component&, bool, bool) override   { ++changes; }
    int changes = 0;
};

// Members are built in the order they are declared, so the TESK_UI_URL override and the log
// capture exist before the processor and editor. They are destroyed in reverse, so the editor goes
// before the processor it was built on.
class EditorOnFakeView : public ::testing::Test
{
protected:
    EditorOnFakeView() : url ("TESK_UI_URL", pageUrl)
    {
        // With no standard scan folders, the editor's scan and plug-in list data do not depend on
        // the machine running the test.
        tesk::scan::setStandardScanFoldersForTesting ({});
    }

    // The fake's ownership passes to the editor. view stays valid only while editor lives, so open
    // must run before countScripts or waitForTicks, which both read through it. respond decides
    // what each evaluated script returns.
    void open (std::function<tesk::WebViewResult (const juce::String&)> respond = nullptr)
    {
        auto fake = std::make_unique<FakeWebView>();
        fake->respond = std::move (respond);
        view = fake.get();
        editor = std::make_unique<TeskWebEditor> (processor, std::move (fake));
    }

    int countScripts (bool (*kind) (const juce::String&)) const
    {
        int n = 0;
        for (auto& s : view->scripts)
            n += kind (s) ? 1 : 0;
        return n;
    }

    /** Waits until the editor has evaluated this many state pushes in all. */
    bool waitForTicks (int ticks)
    {
        // The loop waits at most 20 s and returns false on timeout, so callers assert on the
        // result.
        return runMessageLoopUntil ([&] { return countScripts (isStatePush) >= ticks; }, 20000);
    }

    ScopedEnv url;
    LogCapture log;
    TeskProcessor processor;
    FakeWebView* view = nullptr;
    std::unique_ptr<TeskWebEditor> editor;
};

/** Answers state pushes with the given replies, one per push, then with empty ones. */
std::function<tesk::WebViewResult (const juce::String&)> replying (juce::StringArray replies)
{
    // The queue is held through a shared_ptr so that every copy of the returned function uses one
    // queue. Each state push takes the front reply; other scripts, and state pushes after the
    // queue is empty, get an empty reply with no commands.
    auto queue = std::make_shared<juce::StringArray> (std::move (replies));
    return [queue] (const juce::String& script)
    {
        if (! isStatePush (script) || queue->isEmpty())
            return tesk::WebViewResult::value ("{\"cmds\":[],\"slot\":null,\"content\":null}");
        const auto next = (*queue)[0];
        queue->remove (0);
        return tesk::WebViewResult::value (next);
    };
}
}

TEST_F (EditorOnFakeView, GoesToThePageOnceLogsItAndRollsTheFirstSlot)
{
    // The three values are a padded address, an empty one and one of only whitespace. The expected
    // address is worked out by pageAddressFor from the same inputs. This checks that the editor
    // uses that function and loads exactly once, not what the address is.
    for (auto* value : { "  http://127.0.0.1:8000/index.html ", "", " \t" })
    {
        ScopedEnv env ("TESK_UI_URL", juce::String (value));
        TeskProcessor p;
        auto fake = std::make_unique<FakeWebView>();
        auto* fakeView = fake.get();
        TeskWebEditor e (p, std::move (fake));

        const auto expected = tesk::editor::pageAddressFor (value, tesk::buildStamp, tesk::editor::defaultPageAddress());
        EXPECT_EQ (fakeView->addresses, juce::StringArray (expected)) << value;
        EXPECT_EQ (e.getPageAddress(), expected);
        EXPECT_TRUE (log.contains ("editor: loading " + expected + "\r\n")) << log.text();
        // Opening an editor on an empty chain rolls one slot.
        EXPECT_EQ (p.getTeskView().slots.size(), 1u);          // the first roll of an empty chain
        EXPECT_EQ (e.getWidth(), 960);
        EXPECT_EQ (e.getHeight(), 812);
        EXPECT_TRUE (e.isResizable());
    }
}

TEST_F (EditorOnFakeView, ARefusedPageIsNamedOnceAndAStoppedViewStartsAgain)
{
    // The page's answers, tick by tick: another origin three times, ours, the web view's own
    // empty page (its message), then another origin again.
    auto ticks = std::make_shared<int> (0);
    // The state pushes are counted. Pushes 0 to 2 report a foreign origin whose text holds a line
    // break; 3 and 4 reply normally. From 5 on the origin is "null", with blank true only for
    // pushes 5 and 6.
    open ([ticks] (const juce::String& script)
    {
        if (! isStatePush (script))
            return tesk::WebViewResult::value ({});

        const auto n = (*ticks)++;
        if (n < 3 || n >= 5)
        {
            auto* refusal = new juce::DynamicObject();
            refusal->setProperty ("refusedOrigin", n < 3 ? "http://127.0.0.1:8000\nforged: line" : "null");
            refusal->setProperty ("blank", n >= 5 && n < 7);
            return tesk::WebViewResult::value (juce::var (refusal));
        }
        return tesk::WebViewResult::value ("{\"cmds\":[],\"slot\":null,\"content\":null}");
    });
    ASSERT_TRUE (waitForTicks (10));

    juce::StringArray named;
    for (auto& message : log.messages())
        if (message.startsWith ("editor: the page shown is of "))
            named.add (message);

    // Each distinct refused origin is named once, whatever the number of ticks. The line break and
    // space are dropped from the logged origin, which gives "8000forged:line".
    EXPECT_EQ (named, juce::StringArray ({
        "editor: the page shown is of http://127.0.0.1:8000forged:line, not http://127.0.0.1:8000 - it gets no state and sends no commands",
        "editor: the page shown is of null, not http://127.0.0.1:8000 - it gets no state and sends no commands" })) << log.text();

    // The view stops: a few seconds after the page was loaded, the editor loads it again, once.
    view->stopped = true;
    // The second load must come within 10 s; 500 ms more then checks that no third load follows.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view->addresses.size() == 2; }, 10000));
    runMessageLoopFor (500);
    EXPECT_EQ (view->addresses, juce::StringArray (editor->getPageAddress(), editor->getPageAddress()));
    EXPECT_TRUE (log.contains ("editor: the web view stopped - starting it again and loading " + editor->getPageAddress())) << log.text();
}

TEST_F (EditorOnFakeView, AReplyRefusedForANulOrALoneSurrogateIsLoggedOnce)
{
    open ([] (const juce::String& script)
    {
        if (! isStatePush (script))
            return tesk::WebViewResult::value ({});

        auto* refusal = new juce::DynamicObject();
        refusal->setProperty ("refusedReply", true);
        return tesk::WebViewResult::value (juce::var (refusal));
    });
    // Ten ticks each return refusedReply, yet the log line must appear only once.
    ASSERT_TRUE (waitForTicks (10));

    int lines = 0;
    for (auto& message : log.messages())
        lines += message == "page: refused a reply holding a NUL or a lone surrogate, which the web view cannot hand over whole" ? 1 : 0;

    EXPECT_EQ (lines, 1) << log.text();
}

TEST_F (EditorOnFakeView, EveryTickPushesTheStateForThePagesOriginOnly)
{
    open();
    ASSERT_TRUE (waitForTicks (3));

    // The first evaluated script is a state push. On a foreign origin, its prefix returns the
    // refusedOrigin and blank object before it sets TESK_native or calls applyState. This is the
    // object the fake replies above imitate.
    const auto script = view->scripts[0];
    EXPECT_TRUE (script.startsWith ("(function(){if(window.location.origin!==\"http://127.0.0.1:8000\")"
                                    "return {refusedOrigin:String(window.location.origin),blank:window.location.href==='about:blank'};"
                                    "window.TESK_native=true;"))
        << script;
    // The processor here was built without the standalone wrapper type, so the script marks the
    // transport as the host's.
    EXPECT_TRUE (script.contains ("window.TESK_hostTransport=true;"));      // no standalone wrapper in a test
    EXPECT_TRUE (script.contains ("window.Tesk.applyState({\"capW\": "));
    // The plugin and preset lists are pushed only after the page asks for them.
    EXPECT_EQ (countScripts (isListPush) + countScripts (isPresetPush), 0);  // nothing asked for yet
}

TEST_F (EditorOnFakeView, ListsArePushedOnceAskedForAndAgainWhenAskedAgain)
{
    processor.presetNames = { "Alpha", "Beta" };
    processor.presetListVersion = 5;

    // Only the first state push is answered with both requests; later pushes get empty replies.
    open (replying ({ R"({"cmds":[{"type":"list"},{"type":"presets"}],"slot":null,"content":null})" }));
    ASSERT_TRUE (waitForTicks (6));

    EXPECT_EQ (countScripts (isListPush), 1);
    EXPECT_EQ (countScripts (isPresetPush), 1);

    // Within a tick the lists go before the state push.
    int firstList = 0;
    // Within a tick the order is plugin list, preset list, then state, so the two scripts after
    // the first list push must be the other two.
    while (firstList < view->scripts.size() && ! isListPush (view->scripts[firstList]))
        ++firstList;
    ASSERT_LT (firstList + 2, view->scripts.size());
    EXPECT_TRUE (isPresetPush (view->scripts[firstList + 1]));
    EXPECT_TRUE (isStatePush (view->scripts[firstList + 2]));
    EXPECT_TRUE (view->scripts[firstList + 1].contains ("window.Tesk.setPresetList(5,[\"Alpha\", \"Beta\"]);"))
        << view->scripts[firstList + 1];
    // With no folders scanned, the plugin list is pushed with version 0 and no entries.
    EXPECT_TRUE (view->scripts[firstList].contains ("window.Tesk.setPluginList(0,[]);")) << view->scripts[firstList];

    // A new preset version is pushed once; asking again pushes even an unchanged list.
    processor.presetListVersion = 6;
    // Raising the version pushes the presets once without a request; three more ticks check that
    // the push is not repeated.
    ASSERT_TRUE (waitForTicks (countScripts (isStatePush) + 3));
    EXPECT_EQ (countScripts (isPresetPush), 2);

    // This reply lacks the slot and content keys. Its "list" request still pushes the plugin list
    // again even though nothing changed, while the preset count stays at 2.
    view->respond = replying ({ R"({"cmds":[{"type":"list"}]})" });
    ASSERT_TRUE (waitForTicks (countScripts (isStatePush) + 4));
    EXPECT_EQ (countScripts (isListPush), 2);
    EXPECT_EQ (countScripts (isPresetPush), 2);
}

TEST_F (EditorOnFakeView, TheFirstTicksNudgeTheViewFourTimes)
{
    open();
    BoundsCounter counter;
    view->addComponentListener (&counter);

    ASSERT_TRUE (waitForTicks (30));
    view->removeComponentListener (&counter);

    // Thirty ticks cover the four nudges, at two bounds changes each. The view ends back at the
    // editor's local bounds.
    EXPECT_EQ (counter.changes, 8);             // ticks 3, 8, 16 and 24: narrowed and restored
    EXPECT_EQ (view->getBounds(), editor->getLocalBounds());
}

TEST_F (EditorOnFakeView, RepliesAreCarriedOutAndTheContentSizeApplied)
{
    // The first reply is not JSON and is ignored. The second rolls a slot, and its expand of 1e20
    // does not fit a slot id, so that command is skipped. It turns match off, and its content size
    // of 500 by 300 is raised to the minimum of 520 by 380.
    open (replying ({
        "not json at all",
        R"({"cmds":[{"type":"roll","slot":0},{"type":"expand","slot":1e20},{"type":"match","on":false}],"slot":null,"content":{"width":500,"height":300}})",
    }));

    // Match turning off shows that the second reply has been carried out.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! processor.getMatchInfo().on; }, 20000));
    EXPECT_EQ (processor.getTeskView().slots.size(), 2u);           // the first roll and the page's
    EXPECT_EQ (processor.getTeskView().expandedSlotId, 2);          // the hostile expand changed nothing
    EXPECT_EQ (editor->getWidth(), 520);
    EXPECT_EQ (editor->getHeight(), 380);

    // A foreign page answers nothing: nothing happens.
    view->respond = [] (const juce::String&) { return tesk::WebViewResult::value ({}); };
    // Empty replies for three ticks leave the chain at two slots.
    ASSERT_TRUE (waitForTicks (countScripts (isStatePush) + 3));
    EXPECT_EQ (processor.getTeskView().slots.size(), 2u);
}

TEST_F (EditorOnFakeView, WhatAReplyRefusesIsLoggedOnceHoweverOftenThePageSendsIt)
{
    // Every reply carries a rectangle that does not fit; one also a command with a NUL in its
    // name beside one that is fine.
    const juce::String badRect = R"("slot":{"x":1e20,"y":0,"width":10,"height":10,"maxH":10},"content":null})";
    // Every reply carries an x of 1e20 for the hosted editor's rectangle. Only the second reply
    // adds a savePreset command whose name holds a NUL, beside a valid match command.
    auto replies = std::make_shared<int> (0);
    open ([badRect, replies] (const juce::String& script)
    {
        if (! isStatePush (script))
            return tesk::WebViewResult::value ({});
        const auto cmds = ++*replies == 2 ? R"({"cmds":[{"type":"savePreset","name":"a\u0000b"},{"type":"match","on":0}],)"
                                         : R"({"cmds":[],)";
        return tesk::WebViewResult::value (juce::String (cmds) + badRect);
    });

    // Match turning off shows that the valid command ran beside the skipped one. Five more ticks
    // then resend the bad rectangle.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! processor.getMatchInfo().on; }, 20000));
    ASSERT_TRUE (waitForTicks (countScripts (isStatePush) + 5));

    const auto lines = log.messages();
    const auto count = [&] (const juce::String& line) { int n = 0; for (auto& l : lines) n += l == line ? 1 : 0; return n; };
    // The rectangle is refused on every tick, yet each reason is logged only once.
    EXPECT_EQ (count ("page: ignored the hosted editor's rectangle - its \"x\" does not fit an integer"), 1) << log.text();
    EXPECT_EQ (count ("page: skipped a \"savePreset\" command - its \"name\" holds a character no text may hold"), 1) << log.text();
    // The skipped savePreset left no preset folder behind.
    EXPECT_FALSE (tesk::presetFolder().exists());
}

// The standalone application without an audio device says so on the page and in the log, after
// a moment's grace, and stops once a device prepares the chain; inside a host it never does.
TEST (EditorAudioNotice, TheStandaloneWithoutAnAudioDeviceSaysSo)
{
    tesk::scan::setStandardScanFoldersForTesting ({});
    const ScopedEnv url ("TESK_UI_URL", pageUrl);
    LogCapture log;

    // The wrapper type is set for the next processor built, so standalone is built as the
    // standalone application. It is reset before hosted is built, so that one is not.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    TeskProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    TeskProcessor hosted;

    TeskWebEditor standaloneEditor (standalone, std::make_unique<FakeWebView>());
    TeskWebEditor hostedEditor (hosted, std::make_unique<FakeWebView>());
    // The notice is read from the state the editor would push to the page.
    const auto notice = [] (TeskWebEditor& e) { return e.teskStateForPage()["audioNotice"].toString(); };

    // One second is within the 2000 ms grace period, so no notice is expected yet.
    runMessageLoopFor (1000);
    EXPECT_EQ (notice (standaloneEditor), "") << "a device may still be opening";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return notice (standaloneEditor).startsWith ("No audio device"); }, 5000));
    EXPECT_EQ (notice (hostedEditor), "");
    // A further 300 ms of ticks checks that the log line is written once and not on every tick.
    runMessageLoopFor (300);
    int said = 0;
    for (auto& line : log.messages())
        said += line == "editor: no audio device - nothing is heard until one is chosen in Options" ? 1 : 0;
    EXPECT_EQ (said, 1) << log.text();

    // Preparing the chain clears the notice and logs that a device now plays the chain.
    standalone.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return notice (standaloneEditor).isEmpty(); }, 2000));
    EXPECT_TRUE (log.messages().contains ("editor: an audio device plays the chain")) << log.text();
    standalone.releaseResources();
}
