/*
 * Shows the page in a web view and runs the loop between the page and the processor. Every 60 ms
 * the timer keeps the view alive, pushes any lists the page asked for, and evaluates a state push
 * script. If the editor still exists, that script's result carries the page's reply back.
 * handleStatePushResult tells a text reply apart from an object that reports a refused reply or a
 * foreign origin. A text reply goes through parsePageReply: its commands run against the
 * processor, and the hosted plug-in editor is fitted and laid out to the page's slot rectangle.
 */
#include "editor/TeskWebEditor.h"

#include "core/BuildInfo.h"
#include "core/Log.h"
#include "editor/BridgeScripts.h"
#include "editor/PageAddress.h"
#include "editor/PageReply.h"
#include "platform/SpaceKeyToHost.h"

using namespace tesk::editor;

// Delegates to the main constructor with the platform's own web view.
TeskWebEditor::TeskWebEditor (TeskProcessor& p)
    : TeskWebEditor (p, tesk::createWebView())
{
}

TeskWebEditor::TeskWebEditor (TeskProcessor& p, std::unique_ptr<tesk::WebView> view)
    : juce::AudioProcessorEditor (p), processor (p), browser (std::move (view)),
      spaceKeys (juce::Time::getMillisecondCounterHiRes, [this]
      {
          auto* peer = getPeer();
          return teskPostSpaceToHost (peer != nullptr ? peer->getNativeHandle() : nullptr);
      })
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (browser != nullptr);

    setOpaque (true);
    addAndMakeVisible (*browser);

    pageAddress = pageAddressFor (juce::SystemStats::getEnvironmentVariable ("TESK_UI_URL", {}),
                                  tesk::buildStamp, defaultPageAddress());
    pageOrigin = originOf (pageAddress);
    teskLog ("editor: loading " + pageAddress);

    if (pageOrigin.isEmpty())
        teskLog ("editor: only an http, https or tesk://page page can take part - this page gets no state and sends no commands");

    // loadPage records the load time in pageRestarts before the first tick, so the restart
    // interval counts from here.
    loadPage();

    setResizable (true, true);
    // These lower limits match the 520 x 380 minimum that contentSizeToApply enforces for the
    // page's size requests.
    setResizeLimits (520, 380, 2600, 1700);
    setSize (960, 812);

    processor.addChangeListener (this);
    processor.ensureInitialSlot();
    startTimer (60);

    // A host that opens the editor again finds the expanded slot ready: show its editor now,
    // not only after the next change.
    syncHostedEditor();
}

TeskWebEditor::~TeskWebEditor()
{
    // The timer and the change listener stop first, so no tick or change callback reaches the
    // hosted editor or the view while they are torn down.
    stopTimer();
    processor.removeChangeListener (this);
    detachHostedEditor();
    browser.reset();
    chooser.reset();
}

//==============================================================================
void TeskWebEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff060e11));
}

void TeskWebEditor::resized()
{
    // The hosted editor is laid out again only when the last slot area has a positive width and
    // height.
    browser->setBounds (getLocalBounds());

    if (hostedEditor != nullptr && slotArea.getWidth() > 0 && slotArea.getHeight() > 0)
        layOutHostedEditorTo (slotArea);
}

//==============================================================================
void TeskWebEditor::timerCallback()
{
    // The restart check and the list pushes run before the state push, so a restarted view or
    // newly wanted list is handled within the same tick.
    keepPageShown();
    nudgeOnEarlyTicks();
    updateAudioNotice();
    pushPluginListIfNeeded();
    pushPresetListIfNeeded();

    // The result may arrive after the editor is gone, which the SafePointer guards. A call that
    // yields no result is ignored.
    browser->evaluate (buildStatePushJs(), [safe = juce::Component::SafePointer<TeskWebEditor> (this)] (const tesk::WebViewResult& result)
    {
        if (safe != nullptr)
            if (auto* value = result.getResult())
                safe->handleStatePushResult (*value);
    });
}

//==============================================================================
void TeskWebEditor::loadPage()
{
    // Each load resets the interval that pageRestarts measures before the next restart.
    pageRestarts.pageLoaded (juce::Time::getMillisecondCounterHiRes());
    browser->goToURL (pageAddress);
}

void TeskWebEditor::keepPageShown()
{
    // A restart calls goToURL directly rather than loadPage, because onTick already records the
    // restart as a load at this time.
    const auto step = pageRestarts.onTick (browser->hasStopped(), juce::Time::getMillisecondCounterHiRes());

    if (step == PageRestarts::Step::restart)
    {
        teskLog ("editor: the web view stopped - starting it again and loading " + pageAddress);
        browser->goToURL (pageAddress);
    }
    else if (step == PageRestarts::Step::giveUp)
    {
        teskLog ("editor: the web view keeps stopping - not starting it again until the editor is opened again");
    }
}

void TeskWebEditor::handleStatePushResult (const juce::var& value)
{
    // Any answer, even a refused one, clears the restart count and the given-up state.
    pageRestarts.pageAnswered();

    // A non-object result is the page's reply text. Clearing refusedOrigin means that a foreign
    // origin seen later is logged again.
    if (! value.isObject())
    {
        refusedOrigin.clear();
        handleBridgePayload (value.toString());
        return;
    }

    if ((bool) value.getProperty ("refusedReply", false))
    {
        logPageRefusals ({ "page: refused a reply holding a NUL or a lone surrogate, which the web view cannot hand over whole" });
        return;
    }

    // The page has another origin than the page address's: say so once, not every tick. The
    // empty page is where the web view says that the page could not be loaded, which it logs.
    if ((bool) value.getProperty ("blank", false))
        return;

    // The origin is clipped to 300 characters and kept to address-like characters before it
    // reaches the log.
    auto origin = value.getProperty ("refusedOrigin", {}).toString().substring (0, 300)
                      .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:/.-_[]@%+~");

    if (origin.isEmpty())
        origin = "an unknown origin";

    // Logged once for each new origin, not on every tick that reports the same one.
    if (origin != refusedOrigin)
    {
        refusedOrigin = origin;
        teskLog ("editor: the page shown is of " + origin + ", not " + pageOrigin + " - it gets no state and sends no commands");
    }
}

void TeskWebEditor::nudgeOnEarlyTicks()
{
    // A freshly embedded view sometimes keeps a stale layout until its size changes, so the
    // first ticks narrow it by a pixel and restore it.
    if (nudgeTicks > 24)
        return;

    // n runs from 0 to 24, so the nudge happens on ticks 2, 7, 15 and 23, and from the 26th tick
    // on the method returns at once.
    const auto n = nudgeTicks++;
    const auto bounds = getLocalBounds();

    // A width of at least 3 keeps the narrowed width at 2 or more.
    if ((n == 2 || n == 7 || n == 15 || n == 23) && bounds.getWidth() >= 3)
    {
        browser->setBounds (bounds.withWidth (bounds.getWidth() - 1));
        browser->setBounds (bounds);
    }
}

juce::String TeskWebEditor::buildStatePushJs() const
{
    return statePushScript (pageOrigin, hostOwnsTransport(), teskStateForPage());
}

bool TeskWebEditor::hostOwnsTransport() const
{
    // Any wrapper other than the standalone application counts as a host that owns the transport.
    return processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone;
}

void TeskWebEditor::pushPluginListIfNeeded()
{
    if (! pluginListWanted)
        return;

    // The list is sent only when its version differs from the last one pushed.
    const auto version = processor.getPluginListInfo().listVersion;

    if (version == pushedPluginListVersion)
        return;

    juce::Array<juce::var> entries;

    for (auto& d : processor.getPluginList())
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", d.name);
        entry->setProperty ("maker", d.manufacturerName);
        entry->setProperty ("tag", d.category);
        entries.add (entry);
    }

    pushedPluginListVersion = version;
    // No result is wanted, so no callback is given.
    browser->evaluate (pluginListScript (pageOrigin, version, entries), nullptr);
}

void TeskWebEditor::pushPresetListIfNeeded()
{
    // Follows the same rule as the plug-in list: it runs only once asked for, and only for a new
    // version.
    if (! presetListWanted || processor.presetListVersion == pushedPresetListVersion)
        return;

    juce::Array<juce::var> names;

    for (auto& name : processor.presetNames)
        names.add (name);

    pushedPresetListVersion = processor.presetListVersion;
    browser->evaluate (presetListScript (pageOrigin, pushedPresetListVersion, names), nullptr);
}

//==============================================================================
juce::var TeskWebEditor::teskStateForPage() const
{
    PageSnapshot s;
    s.chain = processor.getTeskView();
    s.match = processor.getMatchInfo();
    s.list = processor.getPluginListInfo();
    s.presetListVersion = processor.presetListVersion;
    s.presetCount = processor.presetNames.size();
    s.scan = processor.getScanFolders();
    s.maxSlots = processor.maxSlots;
    s.hostedSlotId = hostedSlotId;
    s.hostedEditorExists = hostedEditor != nullptr;
    s.hostedWidth = hostedWidth;
    s.hostedHeight = hostedHeight;
    // The cap is worked out anew on each push from the display the editor is on now.
    s.cap = windowCap();
    s.audioNotice = audioNotice;
    return pageStateFor (s);
}

WindowCap TeskWebEditor::windowCap() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // Falls back to the primary display, and with neither display to windowCapFor's default of
    // 1900 x 1020.
    const auto* display = displays.getDisplayForRect (getScreenBounds());

    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    return windowCapFor (display != nullptr ? std::optional (display->userArea.toDouble()) : std::nullopt);
}

//==============================================================================
void TeskWebEditor::handleBridgePayload (const juce::String& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto reply = parsePageReply (payload);

    // A blank, malformed or non-object reply is dropped without a log line.
    if (! reply.has_value())
        return;

    // Refusals are logged before any command runs, in the order they were found.
    logPageRefusals (reply->refusals);

    // The hosted editor is synced after any reply whose "cmds" held elements, even when every
    // element was refused.
    if (reply->hadCommands)
    {
        for (auto& command : reply->commands)
            runPageCommand (command, processor, *this);

        syncHostedEditor();
    }

    // maxH is left at 0 because sameAreaAs compares only position and size.
    const SlotRect current { slotArea.getX(), slotArea.getY(), slotArea.getWidth(), slotArea.getHeight(), 0 };

    if (const auto action = slotRectAction (hostedEditor != nullptr, reply->slot, current))
    {
        fitHostedEditorTo (action->fitMaxH);

        if (const auto& r = action->layOutTo)
            layOutHostedEditorTo ({ r->x, r->y, r->width, r->height });
    }

    if (reply->content.has_value())
        if (const auto size = contentSizeToApply (*reply->content, windowCap(), { getWidth(), getHeight() }))
            setSize (size->width, size->height);
}

void TeskWebEditor::wantPluginList()
{
    pluginListWanted = true;
    // Setting -1 makes the next tick push the list even when its version has not changed.
    pushedPluginListVersion = -1;
}

void TeskWebEditor::wantPresetList()
{
    presetListWanted = true;
    pushedPresetListVersion = -1;
}

void TeskWebEditor::chooseScanFolder()
{
    // One chooser at a time: a request while one is open is ignored.
    if (chooser != nullptr)
        return;

    chooser = std::make_unique<juce::FileChooser> ("Where are your plug-ins?",
                                                   juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                   juce::String(), true, false, nullptr);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safe = juce::Component::SafePointer<TeskWebEditor> (this)] (const juce::FileChooser& fc)
    {
        // If the editor is gone, the chosen folder is dropped.
        if (safe == nullptr)
            return;

        addChosenScanFolder (safe->processor, fc.getResult());

        // The chooser is still running this callback: it goes on a later turn.
        juce::MessageManager::callAsync ([again = safe]
        {
            if (again != nullptr)
                again->chooser.reset();
        });
    });
}

//==============================================================================
void TeskWebEditor::forwardSpaceToHost()
{
    // One call for each "hostSpace" command; the guard decides whether anything is sent.
    spaceKeys.forward (hostOwnsTransport());
}
