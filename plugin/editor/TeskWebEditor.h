#pragma once

#include "engine/HostedEditorOwner.h"
#include "engine/TeskProcessor.h"

/** The processor's editor. */
class TeskWebEditor : public juce::AudioProcessorEditor,
                      public HostedEditorOwner,
                      private juce::ChangeListener,
                      private juce::Timer
{
public:
    explicit TeskWebEditor (TeskProcessor&);
    ~TeskWebEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void releaseHostedEditorFor (int slotId) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    TeskProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TeskWebEditor)
};
