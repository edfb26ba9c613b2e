#pragma once

#include "engine/BandSplitter.h"
#include "engine/JobQueue.h"
#include "engine/ProcessorSettings.h"
#include "roll/TeskContents.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <deque>
#include <optional>

/** The chain plug-in: a chain of slots, each hosting one VST3 effect.

    Threads: the message thread edits the chain, installs and deletes plug-ins and serves the
    editor; the audio thread only try-locks the slot lock in processBlock; background jobs run
    one at a time on the "Tesk scanner" job queue.
*/
class TeskProcessor : public juce::AudioProcessor,
                      public juce::ChangeBroadcaster,
                      private juce::AsyncUpdater,
                      private juce::Timer,
                      private juce::AudioProcessorListener
{
public:
    //==============================================================================
    enum class SlotPhase : int { empty = 0, rolling = 1, loading = 2, ready = 3, error = 4 };

    struct Slot;

    /** A copy of one slot's display fields. */
    struct SlotView
    {
        int id = 0;
        int phase = 0;
        juce::String name, maker, category, presetName, message;
        bool bypassed = false, hasInstance = false, arriving = false;
        float trimDb = 0.0f;
        juce::int64 serial = 0;
        float xlo = 200.0f, xhi = 2000.0f;
        int bands = 7;
        int slopeDb = 24;
        int soloBand = 0;
    };

    /** A consistent copy of the whole chain for the editor. */
    struct TeskView
    {
        std::vector<SlotView> slots;
        int expandedSlotId = 0;
        juce::int64 structureVersion = 0;
        juce::String notice;
    };

    /** One saved slot as read, waiting to be applied. */
    struct RestoredSlot
    {
        juce::PluginDescription description;
        juce::MemoryBlock state;
        juce::String presetName;
        float trim = 1.0f;
        bool bypassed = false;
        float xlo = 200.0f, xhi = 2000.0f;
        int bands = 7;
        int slope = 2;
    };

    /** One queued restore load. */
    struct PendingRestore
    {
        int slotId = 0;
        juce::PluginDescription description;
        juce::MemoryBlock state;
    };

    //==============================================================================
    TeskProcessor();
    ~TeskProcessor() override;

    //==============================================================================
    const juce::String getName() const override                 { return "Tesk"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override                { return tailSeconds.load(); }
    bool acceptsMidi() const override                           { return true; }
    bool producesMidi() const override                          { return true; }
    bool isMidiEffect() const override                          { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                             { return true; }

    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int) override            { return "Tesk"; }
    void changeProgramName (int, const juce::String&) override  {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Slots and chain views. findSlot and indexOfSlot need slotsLock held by the caller;
    // the others take it themselves.
    Slot* findSlot (int id) const;
    int indexOfSlot (int id) const;
    tesk::roll::TeskContents currentTeskContents (int excludeSlotId) const;
    bool isTeskBusy() const;
    int getSlotCount() const;
    TeskView getTeskView() const;
    juce::AudioPluginInstance* getPluginForEditor (int id) const;

    //==============================================================================
    // Slot edits (message thread).
    void ensureInitialSlot();

    //==============================================================================
    /** True from the first step of destruction on; every background job's stop test asks
        this first, so no job outlives the members it uses. */
    bool isShuttingDown() const noexcept                        { return shuttingDown.load(); }

    /** The settings read from the environment at construction. */
    const tesk::ProcessorSettings& getSettings() const noexcept { return settings; }

    /** How many processors exist in this process. */
    static int getLiveProcessorCount() noexcept;

    /** Queues a job on the "Tesk scanner" thread. */
    void postJob (std::function<void()> job)                    { pool.post (std::move (job)); }

    //==============================================================================
    // Read directly by the editor on the message thread.
    int maxSlots = 8;
    juce::StringArray presetNames;
    int presetListVersion = 0;

private:
    //==============================================================================
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override;

    void refreshPresetNames();
    void writeSessionStart();

    //==============================================================================
    std::atomic<bool> shuttingDown { false };
    const tesk::ProcessorSettings settings;

    mutable juce::CriticalSection slotsLock;
    std::vector<std::unique_ptr<Slot>> slots;
    juce::AudioBuffer<float> chainBuffer;
    juce::String notice;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;
    int nextSlotId = 1;
    juce::int64 nextSerial = 1;
    std::atomic<int> expandedSlotId { 0 };
    std::atomic<juce::int64> structureVersion { 1 };
    std::atomic<int> soloSlotId { 0 };
    std::atomic<int> soloBand { 0 };

    juce::AudioPluginFormatManager formatManager;
    tesk::JobQueue pool { "Tesk scanner" };
    std::atomic<int> activityGeneration { 0 };
    std::atomic<double> tailSeconds { 0.0 };
    std::atomic<bool> latencyDirty { false };
    std::atomic<juce::uint32> rollStartMs { 0 };
    std::atomic<bool> hostPlaying { false };

    juce::CriticalSection prefetchLock;
    std::optional<juce::PluginDescription> prefetched;

    juce::CriticalSection restoreLock;
    std::deque<PendingRestore> restoreQueue;
    std::vector<RestoredSlot> pendingRestored;
    int pendingExpandedIndex = -1;
    bool restoreInFlight = false;
    std::atomic<bool> applyPendingRequested { false };
    std::atomic<bool> nextRestoreRequested { false };

    juce::CriticalSection pluginListLock;
    juce::Array<juce::PluginDescription> pluginList;
    std::atomic<int> listVersion { 0 };
    std::atomic<int> listRemaining { 0 };
    std::atomic<bool> listCataloguing { false };
    std::atomic<bool> listWanted { false };

    std::atomic<bool> matchEnabled { true };

    friend struct TeskProcessorTestAccess;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TeskProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TeskProcessor)
};
