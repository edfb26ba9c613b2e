#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tesk
{
/** What one script gave back: either its value or an error with a message.

    A string result is the exact string; any other value is what its JSON text parses to
    (numbers, booleans, arrays, objects); undefined and null are both a void var.
*/
class WebViewResult
{
public:
    static WebViewResult value (juce::var v)                 { WebViewResult r; r.result = std::move (v); return r; }
    static WebViewResult error (const juce::String& message) { WebViewResult r; r.failed = true; r.message = message; return r; }

    /** The value, or nullptr when the script failed. */
    const juce::var* getResult() const noexcept              { return failed ? nullptr : &result; }

    /** The error's message, or nullptr when the script gave a value. */
    const juce::String* getError() const noexcept            { return failed ? &message : nullptr; }

    bool succeeded() const noexcept                          { return ! failed; }

private:
    WebViewResult() = default;

    juce::var result;
    juce::String message;
    bool failed = false;
};

//==============================================================================
/** A web page shown inside a component, in which scripts can be run and their results read.

    This is what the editor shows its page in; tests use a fake in its place.

    Guarantees of every implementation, all calls on the message thread:
    - `evaluate` never blocks and never calls its callback from inside the call.
    - Scripts run whole, once, in the page's main world, in the order given; a `goToURL`
      keeps its place in that order, and scripts given after it see the new page.
    - Every callback is called exactly once while the view lives, on the message thread,
      in the order the scripts were given; none is called after the view is destroyed.
      Only a script refused because too many are waiting gets its error ahead of the
      scripts given before it.
    - A script that could not run gets an error; a script that ran never loses its result.
*/
class WebView : public juce::Component
{
public:
    using Callback = std::function<void (const WebViewResult&)>;

    ~WebView() override = default;

    /** Shows the page at this address. A view whose page program has stopped starts a new
        one here. Message thread. */
    virtual void goToURL (const juce::String& address) = 0;

    /** Runs a script in the page; its result (or error) goes to the callback, which may be
        empty. Message thread. */
    virtual void evaluate (const juce::String& script, Callback callback) = 0;

    /** True once the page program has stopped (it crashed, was killed, or could not start):
        nothing is shown and every script fails until a `goToURL`. Message thread. */
    virtual bool hasStopped() const         { return false; }
};

/** The web view of this platform. By default its page program is looked for beside Tesk's own
    code (the standalone executable, or the plug-in's library inside its bundle); tests name it
    explicitly. Either way it serves the page that ships with Tesk (findShippedPageFolder). */
std::unique_ptr<WebView> createWebView();
std::unique_ptr<WebView> createWebView (const juce::File& helperProgram);
}
