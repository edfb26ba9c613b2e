#pragma once

#include "platform/WebView.h"
#include "platform/webview/PositionInWindowWatcher.h"
#include "platform/webview/WebViewProtocol.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <deque>
#include <optional>

namespace tesk::webview
{
class HelperProcess;

/** The Linux web view: the page is shown by our own program TeskWebView (GTK and WebKitGTK),
    whose window is embedded here, and scripts and results travel over its pipes.

    The program is started at construction and again by `goToURL` after it stopped. Scripts
    given while it starts wait for it. When it cannot start or stops, every script waiting
    gets an error with the reason, and so does every later script until a `goToURL` starts
    a new one.

    The program serves the page that ships with Tesk from the page folder it is given (see
    ShippedPage.h). A page that cannot load is named in the log, and a message saying what
    failed, the address and where the log is takes its place. The page is zoomed so that one
    of its pixels is one of this component's, whatever the display's scale.

    All functions are called on the message thread.
*/
class HelperWebView final : public WebView
{
public:
    /** How many scripts, and how many bytes of them, may wait for their results before new
        ones are refused. A page that stops answering costs at most this much. */
    struct Limits
    {
        int maxWaitingScripts = 256;
        std::size_t maxWaitingBytes = 128u * 1024u * 1024u;
    };

    explicit HelperWebView (const juce::File& helperProgram, const juce::File& pageFolder = {});
    HelperWebView (const juce::File& helperProgram, Limits limits, const juce::File& pageFolder = {});
    ~HelperWebView() override;

    void goToURL (const juce::String& address) override;
    void evaluate (const juce::String& script, Callback callback) override;

    bool hasStopped() const override        { return helper == nullptr; }

    /** The running helper's process id, or 0 when none runs. */
    int getHelperProcessId() const noexcept;

    /** Scripts given whose callbacks have not been called yet. */
    int getNumWaitingScripts() const noexcept      { return (int) waiting.size(); }

    void resized() override;
    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;

private:
    struct Waiting
    {
        std::uint32_t id;
        Callback callback;
        std::size_t bytes;
        std::optional<WebViewResult> result;
    };

    // Lets the helper's I/O thread post to this view without reaching a deleted one.
    struct Link
    {
        HelperWebView* owner;
    };

    void startHelper();
    void handleFrame (int generation, protocol::Frame frame);
    void handleEnd (int generation, const juce::String& why);
    void stopHelper (const juce::String& why);
    void finish (std::uint32_t id, WebViewResult result);
    void deliverFinished();
    void failLater (Callback callback, const juce::String& message);
    void retireEmbed();
    void showNotLoaded (const juce::String& payload);
    void sendZoomIfChanged();

    const juce::File program, pageFolder;
    const Limits limits;

    std::shared_ptr<Link> link;
    std::unique_ptr<HelperProcess> helper;
    std::unique_ptr<juce::XEmbedComponent> embed;
    PositionInWindowWatcher followsItsWindow { *this, [this] { if (embed != nullptr) embed->updateEmbeddedBounds(); } };
    int generation = 0;
    juce::String stopReason, fatalReason;

    std::deque<Waiting> waiting;
    std::size_t waitingBytes = 0;
    std::uint32_t nextId = 1;
    bool delivering = false;
    double sentZoom = 0;     // the zoom the running helper was given; 0 = none yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelperWebView)
};
}
