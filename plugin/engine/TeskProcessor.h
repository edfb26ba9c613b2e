#pragma once

#include "engine/BandSplitter.h"
#include "engine/ChainState.h"
#include "core/JobQueue.h"
#include "core/RepeatLimiter.h"
#include "engine/LevelMatch.h"
#include "engine/Prefetch.h"
#include "engine/ProcessorSettings.h"
#include "engine/SettleWatch.h"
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
        int bands = BandSplitter::allBands;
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
    using RestoredSlot = tesk::SavedSlot;

    /** The chain level match as the editor sees it. */
    struct MatchInfo
    {
        bool on = false;
        int matchState = 0;             // a tesk::MatchState
        float matchTrimDb = 0.0f;
        float inDb = -100.0f;
        float outDb = -100.0f;
        bool settling = false;
    };

    /** One queued restore load, for the slot as it was when the state was applied: a roll or
        pick of the slot meanwhile raises its generation and the load is skipped. */
    struct PendingRestore
    {
        int slotId = 0;
        int generation = 0;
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
    // Slot edits and structural changes (message thread).

    /** Appends a new empty slot; returns its id, or 0 when the chain is full (the notice says
        so). Notes no structural change: the caller sets the slot's phase and notifies. */
    int addSlot();

    /** The one follow-up of every change of what the audio path does: raises the versions,
        re-sizes the work buffers, optionally re-arms the level match with a fade from silence,
        recomputes the chain's latency and tail and notifies the host and the editor. */
    void noteStructureChanged (bool rearmMatch);

    /** Re-reads every counted slot's latency and tail and reports their sums. */
    void updateChainLatencyAndTail();

    /** Sets a slot's phase and message; an error phase is logged even for an unknown id. */
    void setSlotPhase (int slotId, SlotPhase phase, const juce::String& message);

    /** Rolls a first slot when the chain is empty and no restore waits or runs. */
    void ensureInitialSlot();

    /** Takes the slot out of the chain and retires its plug-in; an unknown id does nothing. */
    void removeSlot (int slotId);

    /** Swaps the slot with its neighbour: earlier for a negative direction, later for a
        positive one; nothing at either end. */
    void moveSlot (int slotId, int direction);

    void setSlotBypassed (int slotId, bool shouldBeBypassed);

    /** The slot whose own editor the page shows expanded (0 for none). */
    void setExpandedSlot (int slotId);

    /** Restricts the slot's plug-in to some of three bands (mask: 1 low, 2 mid, 4 high).
        A new mask or slope is a structural change; moving only the crossovers counts as an
        adjustment of the chain. Crossovers that are no number are ignored. */
    void setSlotBands (int slotId, float lowHz, float highHz, int bandMask, int slopeDb);

    /** Auditions one band (1 low, 2 mid, 3 high) of the slot's input; anything else clears
        the solo. While a band is soloed the level match is inactive. */
    void setSoloBand (int slotId, int band);

    //==============================================================================
    // Load pipeline: roll and pick requests, the roll worker, the minimum spin, instantiation,
    // installation. Every step after a request carries the slot id and the slot's generation
    // and drops its result (errors included) when the slot is gone or was asked for again.

    /** Rolls a random plug-in into the slot; slot 0 adds a new slot, which becomes the
        expanded one. A full chain only sets the notice. Any thread (re-posts itself to the
        message thread). */
    void requestRandomPlugin (int slotId);

    /** Loads entry `index` of the published plug-in list into the slot (0 adds one), at once
        and without the minimum spin, but only while `listVersion` is the list's current
        version. Any thread (re-posts itself to the message thread). */
    void requestPluginFromList (int slotId, int index, int listVersion);

    /** Posts the roll worker for this slot and generation to the "Tesk scanner" thread.
        Message thread. */
    void beginRandomScan (int slotId, int generation);

    /** Loads a rolled plug-in once the minimum spin ("TESK_MIN_SPIN_MS", default 1500 ms)
        has passed since the latest roll request of any slot. Message thread. */
    void beginPluginLoadAfterMinimumSpin (int slotId, const juce::PluginDescription& description, int generation);

    /** Marks the slot loading and instantiates the plug-in asynchronously; the completion
        installs it or sets the slot's error phase. Message thread. */
    void beginPluginLoad (int slotId, const juce::PluginDescription& description,
                          juce::MemoryBlock state, bool restoring, int generation);

    /** Configures, gives a sound to and swaps a new instance into the slot, prepares it and
        retires the plug-in it replaces. An instance for a slot that is gone or was asked for
        again is not installed and is deleted on return. Message thread. */
    void installIntoSlot (int slotId, std::unique_ptr<juce::AudioPluginInstance> instance,
                          const juce::PluginDescription& description, juce::MemoryBlock state,
                          bool restoring, int generation);

    //==============================================================================
    // Prefetch of the next roll: once a rolled or picked plug-in is installed and the chain has
    // stayed unchanged for a while, the next roll's plug-in is chosen ahead and the remaining
    // bundles are catalogued in paced passes on the "Tesk scanner" thread.

    /** After a fresh installation: starts the prefetch once "TESK_PREFETCH_DELAY_MS" has passed,
        unless the chain's structure changes meanwhile. Does nothing while "TESK_PREFETCH" is
        "0". Message thread. */
    void schedulePrefetchAfterSettle();

private:
    /** The delay is over: posts the prefetch job, unless a pick waits or a slot is rolling or
        loading; puts it off while the host plays. Message thread. */
    void runPrefetch();

    /** Catalogues a batch, chooses the next roll's plug-in, then catalogues the rest in paced
        passes until the catalogue is complete or the prefetch is no longer wanted.
        "Tesk scanner" thread. */
    static void runPrefetchJob (juce::WeakReference<TeskProcessor> processor, int token, int requests);

    /** The prefetch job's choice of the next roll's plug-in from the enumeration cache, kept
        unless the chain's structure changed meanwhile. "Tesk scanner" thread. */
    void choosePrefetchedPick (juce::AudioPluginFormat& format, int token);

    /** Whether a prefetch begun under these counts is over: the processor is closing, the
        chain's structure changed or a slot was asked for a plug-in since. Any thread. */
    bool isPrefetchStale (int token, int requests) const noexcept;

    /** Takes the prefetched pick out for a roll, when there is one that may still be loaded.
        Message thread. */
    std::optional<juce::PluginDescription> takePrefetchedPick();

    /** The folders the pick was chosen from changed: it goes. Message thread. */
    void dropPrefetchedPick (const juce::String& reason);

    /** The roll worker: a cache choice, else an enumeration pass over shuffled candidate
        bundles. "Tesk scanner" thread. */
    static void runRollWorker (juce::WeakReference<TeskProcessor> processor, int slotId, int generation);

    /** Whether the slot exists and still has this generation. Takes slotsLock; any thread. */
    bool isLoadCurrent (int slotId, int generation) const;

    /** Message thread. Takes the slot a roll or pick request is for: adds one when slotId is 0
        (it becomes the expanded slot), raises its generation, clears its message and the
        notice, and marks it rolling when asked; a running prefetch makes way for the load.
        Returns the new generation, or 0 when there is no slot to work on (the chain is full,
        or the slot is gone). */
    int takeSlotForRequest (int& slotId, bool rolling);

    /** A load's error report: sets the slot's error phase unless the slot moved on meanwhile
        (a late error must not mark a newer attempt or plug-in). Message thread. */
    void reportLoadError (int slotId, int generation, const juce::String& message);

    /** The instantiation's answer for one load. Message thread. */
    static void completePluginLoad (juce::WeakReference<TeskProcessor> processor, int slotId,
                                    const juce::PluginDescription& description, juce::MemoryBlock state,
                                    bool restoring, int generation,
                                    std::unique_ptr<juce::AudioPluginInstance> instance,
                                    const juce::String& error);

public:

    //==============================================================================
    // The chain level match.

    /** Asks the next processed block to measure the chain again, optionally from unity gain
        and with the output faded in from silence. Any thread. */
    void armMatch (bool resetGain, bool fadeIn) noexcept;

    /** Notes an adjustment of a hosted plug-in: while the match is on, the chain is measured
        again once the adjustments have settled. Any thread; never blocks. */
    void noteChainAdjusted() noexcept;

    /** The page's match switch and its re-measure button (message thread). */
    void setMatchEnabled (bool shouldBeOn);
    void recalibrateMatch();

    /** The match's published state; any thread, no lock. */
    MatchInfo getMatchInfo() const noexcept;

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

    //==============================================================================
    // Chain presets: ".teskchain" files in the "presets" folder of the per-user folder.
    // Message thread.

    /** Saves the chain under the name; returns the name as listed, or an empty string when
        nothing was saved. */
    juce::String saveChainPreset (const juce::String& name);

    /** Restores the named preset's chain (asynchronously, like any restore); false when there
        is no such preset or it cannot be read. */
    bool loadChainPreset (const juce::String& name);

    /** Moves the named preset to the trash (or deletes it); false when there was none. */
    bool deleteChainPreset (const juce::String& name);

    //==============================================================================
    // Published plug-in list and scan folders.
    //
    // The editor's list of pickable effects, built from the enumeration cache and filled by
    // background batches while it is wanted, and the user's scan-folder settings.

    /** The list as the page shows it; read without the list lock except for `count`. */
    struct PluginListInfo
    {
        int listVersion = 0;
        int count = 0;
        int listRemaining = 0;
        bool listCataloguing = false;
    };

    /** The folder settings as the page shows them. */
    struct ScanFolders
    {
        juce::StringArray standard;     // the standard VST3 folders, whether walked or not
        juce::StringArray extra;        // the user's own folders, in stored order
        juce::StringArray missing;      // folders that were no directories at the last walk
        bool useStandard = true;
    };

    /** The page asked for the list: publishes it now and starts cataloguing in the background
        unless that already runs; a request that comes after the chain's last batch began gets
        one batch more, so folders changed just before it are walked. Message thread. */
    void requestPluginList();

    /** Rebuilds the list from the cache and, when its entries differ from the published ones,
        replaces it and raises the list version; a rebuild from an older look at the cache than
        the last one published changes nothing. Message thread or the pool thread. */
    void publishPluginList();

    /** Posts one cataloguing batch of the list to the "Tesk scanner" thread. Any thread. */
    void queueListCatalogueBatch();

    /** Any thread. */
    PluginListInfo getPluginListInfo() const;

    /** A copy of the published list, sorted by maker and name. Any thread. */
    juce::Array<juce::PluginDescription> getPluginList() const;

    /** Message thread (reads "scan-paths.txt" on first use in the process). */
    ScanFolders getScanFolders() const;

    /** Replaces the user's folders (tidied, absolute, no repeats; names holding control
        characters are refused), writes "scan-paths.txt", and walks the folders again.
        Message thread. */
    void setScanFolders (const juce::StringArray& extra, bool useStandard);

    /** Walks the folders again for new or removed bundles. Message thread. */
    void rescanFolders();

private:
    /** One list batch. Pool thread, from the job queueListCatalogueBatch posted. */
    void runListCatalogueBatch();

    /** Sleeps between batches, but returns early once the processor shuts down. Pool thread. */
    void pauseBetweenListBatches (int milliseconds) const;

    // End of the published plug-in list and scan folders.
    //==============================================================================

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
    // The audio path. Callers of the sizing functions hold slotsLock (message thread).
    /** Gives a slot's plug-in the chain's buses, rate and block size, then warms it up, so its
        first block on the audio thread allocates nothing. */
    void prepareSlotForPlayback (Slot&);
    void resizeChainBuffer();
    void resizeSlotBanding (Slot&);
    bool slotNeedsSplitter (const Slot&) const noexcept;

    /** Runs the chain and the level match over one block no longer than the prepared size.
        Audio thread, slotsLock held. */
    void processChainBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept;

    /** Fade, level-match gain, ceiling and published levels at the end of a block. Audio
        thread, slotsLock held. */
    void applyMatch (juce::AudioBuffer<float>& block, float inputPeak, int n, bool chainProcessed) noexcept;

    /** Takes the slot's plug-in out, no longer listened to and released when the processor is
        prepared, ready for retirePlugin. Message thread, slotsLock held. */
    std::unique_ptr<juce::AudioPluginInstance> detachPlugin (Slot&);

    /** Hands the plug-in to the editor for release and deletes it (message thread). */
    void retirePlugin (int slotId, std::unique_ptr<juce::AudioPluginInstance> plugin);

    //==============================================================================
    // Saved state and its restore, one plug-in load at a time (message thread, except the
    // document's gathering, which any thread may ask for through getStateInformation).

    /** Replaces the whole chain by the slots the last document read, each loading. */
    void applyPendingState();

    /** Starts the next queued restore load unless one is under way. */
    void startNextRestore();

    /** One restore load ended (installed, failed or dropped): the queue goes on with its next
        entry, at once or from the message loop. An end that belongs to a load of an older
        state (its slot is no longer the one in flight) changes nothing. */
    void endRestoreLoad (int slotId, bool startNextNow);

    /** The chain as the saved-state document; takes slotsLock for the whole walk. */
    std::unique_ptr<juce::XmlElement> createStateXml();

    /** Queues a document's chain for the message thread; false, changing nothing, when its
        root is not TESK_STATE. Any thread. */
    bool queueRestore (const juce::XmlElement& document);

    /** Logs a line about an audio-thread event, holding back repeats (message thread). */
    void logAudioEvent (const juce::String& line);

    /** Runs the asynchronous handler every few tens of milliseconds on the message thread:
        the audio thread and the plug-ins' callbacks only set flags, because posting an
        asynchronous update may lock, allocate and make a system call. */
    struct EventPump final : private juce::Timer
    {
        explicit EventPump (TeskProcessor& p) : owner (p)   { startTimer (25); }
        ~EventPump() override                               { stopTimer(); }
        void stop()                                         { stopTimer(); }

    private:
        void timerCallback() override                       { owner.handleAsyncUpdate(); }
        TeskProcessor& owner;
    };

    friend struct TeskProcessorTestAccess;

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

    tesk::Prefetch prefetch;

    juce::CriticalSection restoreLock;
    std::deque<PendingRestore> restoreQueue;
    std::vector<RestoredSlot> pendingRestored;
    int pendingExpandedIndex = -1;
    int restoreInFlightSlotId = 0;                      // the slot whose restore load is under way, 0 for none
    std::atomic<bool> applyPendingRequested { false };
    std::atomic<bool> nextRestoreRequested { false };

    mutable juce::CriticalSection pluginListLock;
    juce::Array<juce::PluginDescription> pluginList;
    std::atomic<juce::int64> listViewsTaken { 0 };     // numbered under the enumeration-cache lock
    juce::int64 listViewPublished = 0;                  // under pluginListLock
    std::atomic<int> listVersion { 0 };
    std::atomic<int> listRemaining { 0 };
    std::atomic<bool> listCataloguing { false };
    std::atomic<bool> listWanted { false };
    std::atomic<bool> listAskedAgain { false };         // a request came after the batch began

    std::atomic<bool> matchEnabled { true };
    tesk::LevelMatch levelMatch { tesk::LevelMatch::configFrom (settings) };
    tesk::SettleWatch settleWatch { settings.settleMs, settings.settleCapMs };
    std::atomic<bool> settleTimerRequested { false }, matchHeldPending { false }, nonFinitePending { false },
                      ceilingHitPending { false }, arrivalDonePending { false };
    tesk::RepeatLimiter audioEventLines;    // message thread

    // Views and reserved MIDI for the audio thread, so it hands each plug-in exactly the
    // block's samples and splits over-long host blocks without allocating.
    juce::AudioBuffer<float> chainView, subBlockView;
    juce::MidiBuffer subBlockMidi, chainMidiOut;

    EventPump eventPump { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (TeskProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TeskProcessor)
};
