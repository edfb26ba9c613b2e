#include "platform/webview/HelperWebView.h"

#include "core/HelperPrograms.h"
#include "core/Log.h"
#include "core/ThreadRules.h"
#include "platform/webview/NotLoadedMessage.h"
#include "platform/webview/WebViewHelperProcess.h"
#include "platform/x11/ScopedXErrorTrap.h"

namespace tesk
{
std::unique_ptr<WebView> createWebView (const juce::File& helperProgram)
{
    return std::make_unique<webview::HelperWebView> (helperProgram, findShippedPageFolder());
}

std::unique_ptr<WebView> createWebView()
{
    // When it is nowhere, the start fails naming the first place it should be.
    const auto found = findHelperProgram ("TeskWebView");
    return createWebView (found != juce::File() ? found : helperProgramPlaces (loadedModuleFile(), "TeskWebView").getFirst());
}
}

namespace tesk::webview
{
namespace
{
    juce::String textOf (const std::string& utf8)
    {
        return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    }

    WebViewResult resultOf (const protocol::Frame& frame)
    {
        if (frame.kind == protocol::Kind::string)
            return WebViewResult::value (textOf (frame.payload));

        if (frame.kind == protocol::Kind::undefinedValue)
            return WebViewResult::value ({});

        if (frame.kind == protocol::Kind::json)
        {
            const auto text = textOf (frame.payload);

            // JSON::parse reads only objects and arrays; numbers, booleans and null are simple.
            if (! (text.startsWithChar ('{') || text.startsWithChar ('[')))
                return WebViewResult::value (juce::JSON::fromString (text));

            juce::var parsed;
            const auto outcome = juce::JSON::parse (text, parsed);

            if (outcome.failed())
                return WebViewResult::error ("the script's result could not be read: " + outcome.getErrorMessage());

            return WebViewResult::value (parsed);
        }

        return WebViewResult::error (textOf (frame.payload));
    }

    /** Text from the helper as one line of the log: no line breaks or other controls. */
    juce::String oneLine (const juce::String& text)
    {
        juce::String out;

        for (auto c : text.substring (0, 2000))
        {
            const bool lineBreakOrControl = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
            out += lineBreakOrControl ? (juce::juce_wchar) ' ' : c;
        }

        return out.trim();
    }

    bool isResult (protocol::Kind kind)
    {
        return kind == protocol::Kind::string || kind == protocol::Kind::json
            || kind == protocol::Kind::undefinedValue || kind == protocol::Kind::error;
    }
}

HelperWebView::HelperWebView (const juce::File& helperProgram, const juce::File& folder)
    : HelperWebView (helperProgram, Limits(), folder)
{
}

HelperWebView::HelperWebView (const juce::File& helperProgram, Limits l, const juce::File& folder)
    : program (helperProgram), pageFolder (folder), limits (l), link (std::make_shared<Link> (Link { this }))
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
    startHelper();
}

HelperWebView::~HelperWebView()
{
    // Nothing posted from here on may reach this object, and no waiting callback is called.
    link.reset();
    waiting.clear();
    retireEmbed();
    helper.reset();
}

int HelperWebView::getHelperProcessId() const noexcept
{
    return helper != nullptr ? helper->getProcessId() : 0;
}

void HelperWebView::startHelper()
{
    const auto thisGeneration = ++generation;
    const std::weak_ptr<Link> weak = link;
    fatalReason.clear();

    auto onFrame = [weak, thisGeneration] (protocol::Frame&& frame)
    {
        juce::MessageManager::callAsync ([weak, thisGeneration, f = std::move (frame)]() mutable
        {
            if (auto l = weak.lock())
                l->owner->handleFrame (thisGeneration, std::move (f));
        });
    };

    auto onEnded = [weak, thisGeneration] (const juce::String& why)
    {
        juce::MessageManager::callAsync ([weak, thisGeneration, why]
        {
            if (auto l = weak.lock())
                l->owner->handleEnd (thisGeneration, why);
        });
    };

    juce::StringArray arguments;

    if (pageFolder != juce::File())
        arguments.addArray ({ "--page-folder", pageFolder.getFullPathName() });

    juce::String error;
    sentZoom = 0;
    helper = HelperProcess::start (program, arguments, std::move (onFrame), std::move (onEnded), error);

    if (helper == nullptr)
    {
        stopReason = error;
        teskLog ("web view: " + error);
    }
}

void HelperWebView::goToURL (const juce::String& address)
{
    TESK_ASSERT_MESSAGE_THREAD;

    if (helper == nullptr)
        startHelper();

    if (helper != nullptr)
    {
        sendZoomIfChanged();
        const auto utf8 = address.toStdString();
        helper->send (protocol::encodeFrame (protocol::Kind::load, 0, utf8));
    }
}

void HelperWebView::evaluate (const juce::String& script, Callback callback)
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto bytes = script.getNumBytesAsUTF8();

    if (helper == nullptr)
    {
        // Queued behind any callbacks still being delivered, so the order holds.
        waiting.push_back ({ nextId++, std::move (callback), 0, WebViewResult::error (stopReason) });
        const std::weak_ptr<Link> weak = link;
        juce::MessageManager::callAsync ([weak]
        {
            if (auto l = weak.lock())
                l->owner->deliverFinished();
        });
        return;
    }

    if (bytes > protocol::maxPayloadBytes)
    {
        failLater (std::move (callback), "the script is too large for the web view");
        return;
    }

    if ((int) waiting.size() >= limits.maxWaitingScripts || waitingBytes + bytes > limits.maxWaitingBytes)
    {
        failLater (std::move (callback), "too many scripts are waiting for the web view");
        return;
    }

    const auto id = nextId++;
    waiting.push_back ({ id, std::move (callback), bytes, std::nullopt });
    waitingBytes += bytes;
    helper->send (protocol::encodeFrame (protocol::Kind::evaluate, id, script.toRawUTF8(), bytes));
}

void HelperWebView::failLater (Callback callback, const juce::String& message)
{
    if (callback == nullptr)
        return;

    const std::weak_ptr<Link> weak = link;
    juce::MessageManager::callAsync ([weak, cb = std::move (callback), message]
    {
        if (weak.lock() != nullptr)
            cb (WebViewResult::error (message));
    });
}

void HelperWebView::handleFrame (int frameGeneration, protocol::Frame frame)
{
    if (frameGeneration != generation)
        return;   // from a helper that has been replaced

    if (frame.kind == protocol::Kind::ready && embed == nullptr)
    {
        const auto window = (unsigned long) textOf (frame.payload).getLargeIntValue();

        if (window == 0)
            return;

        platform::ignoreXErrorsAboutWindow (window);
        embed = std::make_unique<juce::XEmbedComponent> (window, true, false);
        addAndMakeVisible (*embed);
        resized();
    }
    else if (frame.kind == protocol::Kind::fatal)
    {
        fatalReason = textOf (frame.payload);
    }
    else if (frame.kind == protocol::Kind::notLoaded)
    {
        showNotLoaded (textOf (frame.payload));
    }
    else if (isResult (frame.kind))
    {
        finish (frame.id, resultOf (frame));
    }
}

void HelperWebView::handleEnd (int endGeneration, const juce::String& why)
{
    if (endGeneration == generation)
        stopHelper (fatalReason.isNotEmpty() ? fatalReason : why);
}

void HelperWebView::stopHelper (const juce::String& why)
{
    teskLog ("web view: " + why);
    stopReason = why;
    retireEmbed();
    helper.reset();

    for (auto& w : waiting)
        if (! w.result.has_value())
            w.result = WebViewResult::error (why);

    deliverFinished();
}

void HelperWebView::finish (std::uint32_t id, WebViewResult result)
{
    for (auto& w : waiting)
    {
        if (w.id == id)
        {
            if (! w.result.has_value())
                w.result = std::move (result);

            break;
        }
    }

    deliverFinished();
}

void HelperWebView::deliverFinished()
{
    // A callback may give new scripts (delivered by the outer loop) or delete this view.
    if (delivering)
        return;

    const std::weak_ptr<Link> alive = link;
    delivering = true;

    while (! waiting.empty() && waiting.front().result.has_value())
    {
        auto done = std::move (waiting.front());
        waiting.pop_front();
        waitingBytes -= done.bytes;

        if (done.callback != nullptr)
        {
            done.callback (*done.result);

            if (alive.expired())
                return;
        }
    }

    delivering = false;
}

void HelperWebView::retireEmbed()
{
    if (embed == nullptr)
        return;

    // A host may have destroyed the window we were shown in, and the embedding's own window
    // with it: what the framework still says to that window must not end the host. The
    // helper's window is covered for good (see handleFrame); the embedding's is not, so every
    // step of its retirement runs under a trap.
    const auto deleteTrapped = [] (juce::XEmbedComponent* retired)
    {
        const platform::ScopedXErrorTrap trap;
        delete retired;
    };

    {
        const platform::ScopedXErrorTrap trap;
        removeChildComponent (embed.get());
        embed->setVisible (false);
    }

    auto* retired = embed.release();

    // JUCE's embedding component answers some X events with a message that points back at
    // it; deleting it a couple of message-loop turns later lets any such message run first.
    const auto posted = juce::MessageManager::callAsync ([retired, deleteTrapped]
    {
        if (! juce::MessageManager::callAsync ([retired, deleteTrapped] { deleteTrapped (retired); }))
            deleteTrapped (retired);
    });

    if (! posted)
        deleteTrapped (retired);
}

void HelperWebView::showNotLoaded (const juce::String& payload)
{
    const auto address = oneLine (payload.upToFirstOccurrenceOf ("\n", false, false));
    const auto why = oneLine (payload.fromFirstOccurrenceOf ("\n", false, false));
    const auto logFile = teskLogFile();

    teskLog ("web view: the page could not be loaded" + logDash() + address + " (" + why + ")");

    if (helper != nullptr)
        helper->send (protocol::encodeFrame (protocol::Kind::message, 0,
                                             notLoadedMessage (address, why, logFile).toStdString()));
}

void HelperWebView::sendZoomIfChanged()
{
    auto* peer = getPeer();

    if (helper == nullptr || peer == nullptr || getWidth() <= 0)
        return;

    // The embedding sizes the helper's window in the display's pixels: the area in the
    // window's own component (host transforms included), times the platform's and the
    // desktop's scales. One page pixel should span what one of ours does.
    auto& top = peer->getComponent();
    const auto widthInWindow = top.getLocalArea (this, getLocalBounds().toFloat()).getWidth();
    const auto zoom = (double) widthInWindow / getWidth() * peer->getPlatformScaleFactor() * top.getDesktopScaleFactor();

    if (! (zoom > 0) || std::abs (zoom - sentZoom) < 0.001)
        return;

    sentZoom = zoom;
    helper->send (protocol::encodeFrame (protocol::Kind::zoom, 0, juce::String (zoom, 4).toStdString()));
}

void HelperWebView::resized()
{
    if (embed != nullptr)
        embed->setBounds (getLocalBounds());

    sendZoomIfChanged();
}

void HelperWebView::parentHierarchyChanged()
{
    sendZoomIfChanged();
}

void HelperWebView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff060e11));
}
}
