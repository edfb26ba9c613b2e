#pragma once

#include "../support/FakePluginInstance.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tesk::test
{
/** A hosted plug-in under the test's exact control: out = gain x input delayed by `latency`
    samples (per channel), optionally poisoned with a NaN in one chosen call. It records what it
    was given without allocating while it processes, so it can run under the allocation count.
    A silent first block after prepareToPlay is taken for the processor's warm-up: it is
    processed and counted in `warmUps`, but kept out of the records of the blocks the chain
    passes.
*/
class FakeHostedPlugin final : public FakePluginInstance
{
public:
    struct Options
    {
        juce::String name = "Fake";
        int channels = 2;             // 1 = mono only, 2 = mono or stereo, more = only that many
        float gain = 1.0f;
        int latency = 0;
        double tailSeconds = 0.0;
        int nanOnCall = -1;           // the call (0-based) that outputs a NaN
        bool nanOnEveryCall = false;  // every call outputs a NaN
        bool notePerCall = false;     // every call adds a note-on at its first sample, as an arpeggiator would
    };

    explicit FakeHostedPlugin (Options o)
        : FakePluginInstance (BusesProperties()
                                  .withInput ("In", channelSetFor (o.channels), true)
                                  .withOutput ("Out", channelSetFor (o.channels), true)),
          options (o)
    {
        setLatencySamples (o.latency);
        seenInput.reserve (1 << 18);
    }

    ~FakeHostedPlugin() override
    {
        *alive = false;

        if (hostThreadCalls != nullptr)
            ++hostThreadCalls->destroyed;

        if (destroyed != nullptr)
            *destroyed = true;

        if (releasesAtDestruction != nullptr)
            *releasesAtDestruction = releaseCount;
    }

    //==============================================================================
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = options.name;
        d.manufacturerName = "Tesk Tests";
        d.pluginFormatName = "Fake";
    }

    const juce::String getName() const override                 { return options.name; }
    double getTailLengthSeconds() const override                { return options.tailSeconds; }
    bool acceptsMidi() const override                           { return true; }
    bool producesMidi() const override                          { return true; }
    void setCurrentProgram (int index) override                 { if (onSetProgram != nullptr) onSetProgram (index); }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        const auto out = layout.getMainOutputChannelSet();
        const auto in = layout.getMainInputChannelSet();

        if (options.channels > 2)
            return in == out && out.size() == options.channels;

        if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
            return false;

        if (options.channels == 1 && out != juce::AudioChannelSet::mono())
            return false;

        return in == out;
    }

    /** What fakes called from a host's thread saw, shared by the fakes of one test. */
    struct HostThreadCalls
    {
        std::atomic<int> destroyed { 0 };
        std::atomic<int> waitedTooLong { 0 };     // a second or more for the message thread
        std::atomic<int> afterDeletion { 0 };     // the plug-in was deleted while it waited
    };

    /** Called off the message thread, a state save or preparation waits for the message thread
        first, as JUCE's VST3 hosting does (it takes the message manager's lock); returns false
        when the plug-in was deleted meanwhile. */
    bool waitForMessageThread()
    {
        if (hostThreadCalls == nullptr || juce::MessageManager::existsAndIsCurrentThread())
            return true;

        const auto stillAlive = alive;
        auto* shared = hostThreadCalls;
        auto answered = std::make_shared<juce::WaitableEvent>();
        juce::MessageManager::callAsync ([answered] { answered->signal(); });

        if (! answered->wait (1000))
            ++shared->waitedTooLong;

        if (! stillAlive->load())
        {
            ++shared->afterDeletion;
            return false;
        }

        return true;
    }

    void getStateInformation (juce::MemoryBlock& block) override
    {
        if (hostThreadCalls != nullptr && waitForMessageThread())
            block.append ("fake", 4);
    }

    void prepareToPlay (double, int maximumBlock) override
    {
        if (! waitForMessageThread())
            return;

        ++prepareCount;
        preparedBlockSize = maximumBlock;
        delayLines.assign ((size_t) juce::jmax (2, options.channels), std::vector<float> ((size_t) options.latency + 1, 0.0f));
        writePosition = 0;
        warmUpDue = true;
    }

    void releaseResources() override
    {
        ++releaseCount;

        if (onRelease != nullptr)
            onRelease();
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const auto n = buffer.getNumSamples();

        if (std::exchange (warmUpDue, false) && buffer.getMagnitude (0, n) == 0.0f)
        {
            ++warmUps;
            warmUpSamples = n;
            process (buffer, n);
            return;
        }

        const auto call = calls++;

        if ((size_t) call < seenSizes.size())
            seenSizes[(size_t) call] = n;

        maxSeenSamples = juce::jmax (maxSeenSamples, n);
        minSeenChannels = juce::jmin (minSeenChannels, buffer.getNumChannels());

        for (int i = 0; i < n && seenInput.size() < seenInput.capacity(); ++i)
            seenInput.push_back (buffer.getSample (0, i));

        for (const auto meta : midi)
            if (midiSeenCount < midiSeen.size())
                midiSeen[midiSeenCount++] = meta.samplePosition;

        process (buffer, n);

        if (options.notePerCall)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + call % 12, 0.5f), 0);

        if ((call == options.nanOnCall || options.nanOnEveryCall) && n > 5)
            buffer.setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
    }

    void process (juce::AudioBuffer<float>& buffer, int n)
    {
        const auto channels = juce::jmin (buffer.getNumChannels(), (int) delayLines.size(), getTotalNumOutputChannels());

        if (options.latency == 0)
        {
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), options.gain, n);
        }
        else
        {
            delayByLatency (buffer, channels, n);
        }
    }

    void delayByLatency (juce::AudioBuffer<float>& buffer, int channels, int n)
    {
        const auto length = (int) options.latency + 1;
        auto position = writePosition;

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* d = buffer.getWritePointer (ch);
            auto& line = delayLines[(size_t) ch];
            position = writePosition;

            for (int i = 0; i < n; ++i)
            {
                line[(size_t) position] = d[i];
                position = (position + 1) % length;
                d[i] = options.gain * line[(size_t) position];      // written `latency` samples ago
            }
        }

        writePosition = position;
    }

    using juce::AudioPluginInstance::processBlock;

    static juce::AudioChannelSet channelSetFor (int channels)
    {
        return channels == 1 ? juce::AudioChannelSet::mono()
                             : (channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::discreteChannels (channels));
    }

    //==============================================================================
    Options options;
    HostThreadCalls* hostThreadCalls = nullptr;
    bool* destroyed = nullptr;
    std::function<void (int)> onSetProgram;     // message thread: lets a test act mid-installation
    int* releasesAtDestruction = nullptr;
    std::function<void()> onRelease;            // lets a test look at where it is released
    int calls = 0, prepareCount = 0, releaseCount = 0, preparedBlockSize = 0;
    int warmUps = 0, warmUpSamples = 0;
    int maxSeenSamples = 0, minSeenChannels = 1 << 20;
    std::array<int, 4096> seenSizes {};
    std::vector<float> seenInput;
    std::array<int, 64> midiSeen {};
    size_t midiSeenCount = 0;

private:
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::vector<std::vector<float>> delayLines;
    int writePosition = 0;
    bool warmUpDue = false;
};
}
