#include "editor/TeskWebEditor.h"

TeskWebEditor::TeskWebEditor (TeskProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setOpaque (true);
    setResizable (true, true);
    setResizeLimits (520, 380, 2600, 1700);
    setSize (960, 812);

    processor.addChangeListener (this);
    processor.ensureInitialSlot();
    startTimer (60);
}

TeskWebEditor::~TeskWebEditor()
{
    stopTimer();
    processor.removeChangeListener (this);
}

void TeskWebEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff060e11));
}

void TeskWebEditor::resized() {}

void TeskWebEditor::releaseHostedEditorFor (int) {}

void TeskWebEditor::changeListenerCallback (juce::ChangeBroadcaster*) {}

void TeskWebEditor::timerCallback() {}
