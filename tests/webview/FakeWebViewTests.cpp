/*
 * Checks FakeWebView's promises: everything is recorded in order, answers come after evaluate
 * returns, in order and through respond, a script with no callback is skipped, and held answers
 * wait for answerNext and go with the view.
 */
#include "support/FakeWebView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tesk::test
{
TEST (FakeWebView, RecordsInOrderAndAnswersAsScriptedAfterTheCall)
{
    auto view = std::make_unique<FakeWebView>();
    view->respond = [] (const juce::String& script)
    {
        return script == "bad" ? WebViewResult::error ("boom") : WebViewResult::value (script + "!");
    };

    juce::StringArray answers;
    auto record = [&answers] (const WebViewResult& r)
    {
        answers.add (r.getError() != nullptr ? "error: " + *r.getError() : r.getResult()->toString());
    };

    view->goToURL ("http://page");
    view->evaluate ("a", record);
    view->evaluate ("bad", record);
    view->evaluate ("quiet", {});
    view->evaluate ("b", record);
    EXPECT_TRUE (answers.isEmpty());

    // Three answers, as "quiet" is answered too but has no callback to record it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return answers.size() == 3; }, 2000));
    EXPECT_EQ (answers, juce::StringArray ({ "a!", "error: boom", "b!" }));
    EXPECT_EQ (view->history, juce::StringArray ({ "goto: http://page", "eval: a", "eval: bad", "eval: quiet", "eval: b" }));

    // Held answers go only when the test says, and never after the view is gone.
    view->holdAnswers = true;
    view->evaluate ("c", record);
    view->evaluate ("d", record);
    runMessageLoopFor (50);
    EXPECT_EQ (view->getNumUnanswered(), 2);
    EXPECT_TRUE (view->answerNext());
    EXPECT_EQ (answers[3], "c!");
    view.reset();
    runMessageLoopFor (50);
    // With answers held, no turn of the loop was queued for "d"; it went with the view unanswered.
    EXPECT_EQ (answers.size(), 4);
}
}
