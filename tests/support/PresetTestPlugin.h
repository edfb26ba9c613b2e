#pragma once

#include "support/FakePluginInstance.h"

#include <cstring>
#include <stdexcept>
#include <vector>

/*  A plug-in for the preset choice's tests: parameters with names, IDs and flags of the test's
    choosing, programs that set the first parameter, a state made of the parameter values, and
    audio that is the input times a gain. It counts what the choice does to it.
*/
namespace tesk::test
{
class PresetTestParameter final : public juce::HostedAudioProcessorParameter
{
public:
    struct Options
    {
        juce::String name, id;
        bool automatable = true, meta = false, discrete = false;
        bool frozen = false;            // ignores every value it is given
        bool throwsOnRead = false;      // reading its value throws
    };

    explicit PresetTestParameter (Options o) : options (std::move (o)) {}

    float getValue() const override
    {
        if (options.throwsOnRead)
            throw std::runtime_error ("value");

        return value;
    }

    void setValue (float v) override                            { ++sets; if (! options.frozen) value = v; }
    float getDefaultValue() const override                      { return 0.0f; }
    juce::String getName (int maximumLength) const override     { return options.name.substring (0, maximumLength); }
    juce::String getLabel() const override                      { return {}; }
    juce::String getParameterID() const override                { return options.id; }
    bool isAutomatable() const override                         { return options.automatable; }
    bool isMetaParameter() const override                       { return options.meta; }
    bool isDiscrete() const override                            { return options.discrete; }

    /** Reads the number a text begins with as a percentage: "12 ms" is 0.12. */
    float getValueForText (const juce::String& text) const override    { return text.getFloatValue() / 100.0f; }

    Options options;
    float value = 0.0f;
    int sets = 0;            // calls of setValue, the host's writes
};

class PresetTestPlugin final : public FakePluginInstance
{
public:
    struct Program
    {
        juce::String name;
        float firstParameter = -1.0f;   // what selecting it sets the first parameter to; -1: nothing
    };

    struct Options
    {
        std::vector<PresetTestParameter::Options> parameters;
        std::vector<Program> programs;  // none: one nameless program
        bool refusesPrograms = false;
        int throwingProgram = -1;       // selecting it throws
        float gain = 1.0f;
        int latency = 0;
        bool throwsOnAudio = false;
        int bypassParameter = -1;
    };

    explicit PresetTestPlugin (Options o)
        : FakePluginInstance (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                               .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          options (std::move (o))
    {
        for (auto& p : options.parameters)
        {
            auto* parameter = new PresetTestParameter (p);
            parameters.push_back (parameter);
            addHostedParameter (std::unique_ptr<juce::HostedAudioProcessorParameter> (parameter));
        }

        setLatencySamples (options.latency);
    }

    PresetTestParameter& parameter (int index)                  { return *parameters[(size_t) index]; }

    std::vector<float> values() const
    {
        std::vector<float> v;
        for (auto* p : parameters)
            v.push_back (p->value);
        return v;
    }

    /** The parameters the host has written, by name. */
    juce::StringArray moved() const
    {
        juce::StringArray names;
        for (auto* p : parameters)
            if (p->sets > 0)
                names.add (p->options.name);
        return names;
    }

    //==============================================================================
    const juce::String getName() const override                 { return "Preset Test"; }
    bool acceptsMidi() const override                           { return false; }
    bool producesMidi() const override                          { return false; }
    void fillInPluginDescription (juce::PluginDescription& d) const override   { d.name = getName(); }
    juce::AudioProcessorParameter* getBypassParameter() const override
    {
        return options.bypassParameter >= 0 ? parameters[(size_t) options.bypassParameter] : nullptr;
    }

    int getNumPrograms() override                               { return juce::jmax (1, (int) options.programs.size()); }
    int getCurrentProgram() override                            { return current; }
    const juce::String getProgramName (int p) override
    {
        return juce::isPositiveAndBelow (p, (int) options.programs.size()) ? options.programs[(size_t) p].name : juce::String();
    }

    void setCurrentProgram (int p) override
    {
        programsSelected.add (p);

        if (p == options.throwingProgram)
            throw std::runtime_error ("program");

        if (options.refusesPrograms || ! juce::isPositiveAndBelow (p, (int) options.programs.size()))
            return;

        current = p;

        if (const auto v = options.programs[(size_t) p].firstParameter; v >= 0.0f && ! parameters.empty())
            parameters.front()->value = v;
    }

    // The state is the parameter values; it is put back directly, not through the host's writes.
    void getStateInformation (juce::MemoryBlock& block) override
    {
        block.reset();
        for (auto* p : parameters)
            block.append (&p->value, sizeof (float));
    }

    void setStateInformation (const void* data, int size) override
    {
        ++stateRestores;
        for (size_t i = 0; i < parameters.size() && (int) ((i + 1) * sizeof (float)) <= size; ++i)
            std::memcpy (&parameters[i]->value, static_cast<const char*> (data) + i * sizeof (float), sizeof (float));
    }

    void prepareToPlay (double, int) override                   { ++probes; }
    void releaseResources() override                            {}

    using juce::AudioPluginInstance::processBlock;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (options.throwsOnAudio)
            throw std::runtime_error ("audio");

        buffer.applyGain (options.gain);
    }

    Options options;
    std::vector<PresetTestParameter*> parameters;
    int current = 0;
    int probes = 0;              // prepareToPlay calls: each probe prepares once
    int stateRestores = 0;
    juce::Array<int> programsSelected;
};
}
