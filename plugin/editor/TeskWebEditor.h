#pragma once

#include "editor/PageCommandDispatch.h"
#include "editor/PageState.h"
#include "engine/HostedEditorOwner.h"
#include "engine/TeskProcessor.h"
#include "platform/WebView.h"

/** The processor's editor: a web view showing the UI page, which it drives from a 60 ms timer.

    Every tick pushes the whole chain state into the page and takes the page's queued commands
    out in the same script; the plug-in list and the preset names are pushed once the page has
    asked for them and whenever their version changes. The page never calls in: every exchange
    starts from the timer. Only a page of the UI address's origin takes part.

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

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void childBoundsChanged (juce::Component*) override;

    void nudgeOnEarlyTicks();
    void pushPluginListIfNeeded();
    void pushPresetListIfNeeded();

    // PageCommandHooks
    void wantPluginList() override;
    void wantPresetList() override;
    void forwardSpaceToHost() override;

    // The expanded slot's own plug-in editor over the page.
    void syncHostedEditor();
    void detachHostedEditor();
    void fitHostedEditorTo (int maxHeight);
    void layOutHostedEditorTo (juce::Rectangle<int> area);

    //==============================================================================
    std::unique_ptr<juce::FileChooser> chooser;
    TeskProcessor& processor;
    std::unique_ptr<tesk::WebView> browser;

    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;
    int hostedSlotId = 0;
    juce::uint64 hostedSerial = 0;
    int hostedWidth = 0, hostedHeight = 0;
    juce::Rectangle<int> slotArea;

    int nudgeTicks = 0;
    double lastSpaceForwardMs = 0.0;
    bool pluginListWanted = false;
    int pushedPluginListVersion = -1;
    bool presetListWanted = false;
    int pushedPresetListVersion = -1;

    juce::String pageAddress, pageOrigin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TeskWebEditor)
};
