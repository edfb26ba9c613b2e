#pragma once

#include "editor/PageCommandDispatch.h"
#include "editor/PageRestarts.h"
#include "editor/PageState.h"
#include "editor/SpaceKeyHandOver.h"
#include "engine/HostedEditorOwner.h"
#include "engine/TeskProcessor.h"
#include "platform/HostedEditorWindow.h"
#include "platform/WebView.h"

/** The processor's editor: a web view showing the UI page, which it drives from a 60 ms timer.

    Every tick pushes the whole chain state into the page and takes the page's queued commands
    out in the same script; the plug-in list and the preset names are pushed once the page has
    asked for them and whenever their version changes. The page never calls in: every exchange
    starts from the timer. Only a page of the UI address's origin takes part; another origin
    is named in the log once. When the web view stops (its page program or the page's process
    died), the editor starts it again and reloads the page (see PageRestarts).

    The expanded slot's own plug-in editor (or the generic one, for a plug-in without its own)
    is shown over the page, in the rectangle the page reports, in a native window of its own
    above the page's; it follows the chain on every change message and after every batch of
    page commands, and is deleted before its plug-in.

    Threads: everything here runs on the message thread.
*/
class TeskWebEditor : public juce::AudioProcessorEditor,
                      public HostedEditorOwner,
                      private juce::ChangeListener,
                      private juce::Timer,
                      private tesk::editor::PageCommandHooks
{
public:
    /** Shows the page in this platform's web view. */
    explicit TeskWebEditor (TeskProcessor&);

    /** Shows the page in the given view (tests pass a fake). */
    TeskWebEditor (TeskProcessor&, std::unique_ptr<tesk::WebView> view);

    ~TeskWebEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void releaseHostedEditorFor (int slotId) override;

    //==============================================================================
    /** The address the page was loaded from, build stamp included. */
    const juce::String& getPageAddress() const noexcept    { return pageAddress; }

    /** The state object every tick pushes into the page. */
    juce::var teskStateForPage() const;

    /** The largest editor size on the display the editor is on. */
    tesk::editor::WindowCap windowCap() const;

    /** The state push script of one tick. */
    juce::String buildStatePushJs() const;

    /** True unless the processor runs in the standalone application. */
    bool hostOwnsTransport() const;

    /** Carries out the page's reply to a state push: its commands, the hosted editor's
        rectangle and the wanted content size. */
    void handleBridgePayload (const juce::String& payload);

    /** Opens the native folder chooser for a scan folder, unless it is open already. */
    void chooseScanFolder() override;

    /** The expanded slot's own plug-in editor shown over the page, or nullptr. */
    juce::AudioProcessorEditor* getHostedEditor() const noexcept   { return hostedEditor.get(); }

    /** Where the hosted editor is, in this editor's coordinates; empty without one. */
    juce::Rectangle<int> getHostedEditorBounds() const;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void childBoundsChanged (juce::Component*) override;

    void nudgeOnEarlyTicks();
    void updateAudioNotice();

    // The page: loaded, started again when its web view stopped, refusals named in the log.
    void loadPage();
    void keepPageShown();
    void handleStatePushResult (const juce::var& value);
    void pushPluginListIfNeeded();
    void pushPresetListIfNeeded();

    // PageCommandHooks
    void wantPluginList() override;
    void wantPresetList() override;
    void forwardSpaceToHost() override;

    // The expanded slot's own plug-in editor over the page.
    void syncHostedEditor();
    void attachHostedEditor (int slotId, juce::uint64 serial);
    void detachHostedEditor();
    void deleteHostedEditor();
    void placeHostedEditor();
    void fitHostedEditorTo (int maxHeight);
    void layOutHostedEditorTo (juce::Rectangle<int> area);

    //==============================================================================
    std::unique_ptr<juce::FileChooser> chooser;
    TeskProcessor& processor;
    std::unique_ptr<tesk::WebView> browser;

    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;
    std::unique_ptr<tesk::HostedEditorWindow> hostedWindow;     // shows hostedEditor above the page
    int hostedSlotId = 0;
    juce::uint64 hostedSerial = 0;
    int hostedWidth = 0, hostedHeight = 0;
    juce::Rectangle<int> slotArea;

    int nudgeTicks = 0;
    tesk::editor::SpaceKeyHandOver spaceKeys;
    bool pluginListWanted = false;
    int pushedPluginListVersion = -1;
    bool presetListWanted = false;
    int pushedPresetListVersion = -1;

    juce::String pageAddress, pageOrigin;
    tesk::editor::PageRestarts pageRestarts;
    juce::String refusedOrigin;     // the other origin last named in the log; empty once ours answers

    // The standalone application's audio device (TeskWebEditorAudioNotice.cpp).
    double unpreparedSinceMs = -1.0;    // -1: prepared for playback
    juce::String audioNotice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TeskWebEditor)
};
