#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk::test
{
/** The part of a fake hosted plug-in that no test cares about: no editor, one nameless program,
    no state and no tail. A test's fake derives from it and gives the name, the MIDI wishes and
    the audio behaviour it needs.
*/
class FakePluginInstance : public juce::AudioPluginInstance
{
public:
    using juce::AudioPluginInstance::AudioPluginInstance;

    double getTailLengthSeconds() const override                { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override         { return nullptr; }
    bool hasEditor() const override                             { return false; }
    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int) override            { return {}; }
    void changeProgramName (int, const juce::String&) override  {}
    void getStateInformation (juce::MemoryBlock&) override      {}
    void setStateInformation (const void*, int) override        {}
};
}
