#pragma once

#include "platform/WebView.h"

#include <deque>
#include <functional>

namespace tesk::test
{
/** A web view for unit tests of its users: it records every address and script it is given
    and answers scripts the way the test says, keeping the promises of the real one
    (callbacks asynchronous, on the message thread, in order, none after destruction).

    By default every script is answered with a void value on the next turn of the message
    loop. `respond` (when set) picks each answer; `holdAnswers` keeps them back until the
    test calls `answerNext` or `answerAll`.
*/
class FakeWebView final : public WebView
{
public:
    FakeWebView() = default;

    ~FakeWebView() override
    {
        *alive = false;
    }

    //==============================================================================
    void goToURL (const juce::String& address) override
    {
        stopped = false;     // as the real view starts its program again
        addresses.add (address);
        history.add ("goto: " + address);
    }

    void evaluate (const juce::String& script, Callback callback) override
    {
        JUCE_ASSERT_MESSAGE_THREAD
        scripts.add (script);
        history.add ("eval: " + script);
        pending.push_back ({ script, std::move (callback) });

        if (! holdAnswers)
        {
            juce::MessageManager::callAsync ([this, flag = alive]
            {
                if (*flag)
                    answerNext();
            });
        }
    }

    //==============================================================================
    /** Answers the oldest unanswered script; returns false when there is none. */
    bool answerNext()
    {
        if (pending.empty())
            return false;

        auto next = std::move (pending.front());
        pending.pop_front();
        const auto result = respond != nullptr ? respond (next.script) : WebViewResult::value ({});

        if (next.callback != nullptr)
            next.callback (result);

        return true;
    }

    void answerAll()
    {
        while (answerNext()) {}
    }

    int getNumUnanswered() const noexcept     { return (int) pending.size(); }

    bool hasStopped() const override          { return stopped; }

    //==============================================================================
    std::function<WebViewResult (const juce::String& script)> respond;
    bool holdAnswers = false;
    bool stopped = false;           ///< what hasStopped says, until the next goToURL

    juce::StringArray addresses;    ///< every address given to goToURL, in order
    juce::StringArray scripts;      ///< every script given to evaluate, in order
    juce::StringArray history;      ///< both, interleaved, as "goto: …" and "eval: …"

private:
    struct Pending
    {
        juce::String script;
        Callback callback;
    };

    std::deque<Pending> pending;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (FakeWebView)
};
}
