#pragma once

#include "engine/BandSplitter.h"
#include "engine/ChainState.h"
#include "core/JobQueue.h"
#include "core/RepeatLimiter.h"
#include "core/ThreadRules.h"
#include "engine/LevelMatch.h"
#include "engine/Prefetch.h"
#include "engine/ProcessorSettings.h"
#include "engine/RetirementHold.h"
#include "engine/SettleWatch.h"
#include "engine/SplitBlockMidi.h"
#include "roll/TeskContents.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <deque>
#include <optional>

/** The chain plug-in: a chain of slots, each hosting one VST3 effect.

    Threads: the message thread edits the chain, installs and deletes plug-ins and serves the
    editor; the audio thread only try-locks the slot lock in processBlock; background jobs (the
    roll worker, the prefetch, the plug-in list's batches) run one at a time on the processor's
    job thread, whose queue is `jobQueue`. Lock order: slotsLock, restoreLock and pluginListLock
    are each taken alone; the catalogue's locks are never taken inside them.

    The class is defined by concern over TeskProcessor*.cpp; each section below names its file.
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
    // Construction, settings and shut-down (TeskProcessor.cpp).

    TeskProcessor();
    ~TeskProcessor() override;

    /** True from the first step of destruction on; every background job's stop test asks
        this first, so no job outlives the members it uses. */
    bool isShuttingDown() const noexcept                        { return shuttingDown.load(); }

    /** The settings read from the environment at construction. */
    const tesk::ProcessorSettings& getSettings() const noexcept { return settings; }

    /** The most slots the chain holds (the settings' maxSlots); read directly by the editor. */
    int maxSlots = 8;

    /** How many processors exist in this process. */
    static int getLiveProcessorCount() noexcept;

    /** Queues a job on the processor's job thread. Any thread. */
    void postJob (std::function<void()> job)                    { jobQueue.post (std::move (job)); }

    //==============================================================================
    // Fixed answers to the host.

    const juce::String getName() const override                 { return "Tesk"; }
    double getTailLengthSeconds() const override                { return tailSeconds.load(); }
    bool acceptsMidi() const override                           { return true; }
    bool producesMidi() const override                          { return true; }
    bool isMidiEffect() const override                          { return false; }

    /** The editor (plugin/editor/CreateEditor.cpp). Message thread. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                             { return true; }

    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int) override            { return "Tesk"; }
    void changeProgramName (int, const juce::String&) override  {}

    //==============================================================================
    // The audio path (TeskProcessorAudio.cpp).

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    /** Whether the host (or the standalone application's audio device) has prepared the chain
        for playback and not released it since. Any thread. */
    bool isPreparedForPlayback() const noexcept                 { return prepared.load(); }

    /** Audio thread: runs the chain when the slot lock can be had, else lets the block pass. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    //==============================================================================
    // Read-only views of the chain (TeskProcessorSlots.cpp). Any thread; each takes slotsLock.

    tesk::roll::TeskContents currentTeskContents (int excludeSlotId) const;
    bool isTeskBusy() const;
    int getSlotCount() const;
    TeskView getTeskView() const;
    juce::AudioPluginInstance* getPluginForEditor (int id) const;

    //==============================================================================
    // Slot edits and structural changes (TeskProcessorEdits.cpp). Message thread.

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

    /** Restricts the slot's plug-in to some of three bands (a BandSplitter::BandMask).
        A new mask or slope is a structural change; moving only the crossovers counts as an
        adjustment of the chain. Crossovers that are no number are ignored. */
    void setSlotBands (int slotId, float lowHz, float highHz, int bandMask, int slopeDb);

    /** Auditions one band (1 low, 2 mid, 3 high) of the slot's input; anything else clears
        the solo. While a band is soloed the level match is inactive. */
    void setSoloBand (int slotId, int band);

    //==============================================================================
    // The load pipeline: roll requests and the roll worker (TeskProcessorRoll.cpp), picks, the
    // minimum spin and the instantiation (TeskProcessorPick.cpp), installation
    // (TeskProcessorInstall.cpp). Every step after a request carries the slot id and the
    // slot's generation and drops its result (errors included) when the slot is gone or was
    // asked for again.

    /** Rolls a random plug-in into the slot; slot 0 adds a new slot, which becomes the
        expanded one. A full chain only sets the notice. Any thread (re-posts itself to the
        message thread). */
    void requestRandomPlugin (int slotId);

    /** Loads entry `index` of the published plug-in list into the slot (0 adds one), at once
        and without the minimum spin, but only while `listVersion` is the list's current
        version. Any thread (re-posts itself to the message thread). */
    void requestPluginFromList (int slotId, int index, int listVersion);

    /** Posts the roll worker for this slot and generation to the job thread. Message thread. */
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
    // Prefetch of the next roll (TeskProcessorPrefetch.cpp): once a rolled or picked plug-in
    // is installed and the chain has stayed unchanged for a while, the next roll's plug-in is
    // chosen ahead and the remaining bundles are catalogued in paced passes on the job thread.

    /** After a fresh installation: starts the prefetch once "TESK_PREFETCH_DELAY_MS" has passed,
        unless the chain's structure changes meanwhile. Does nothing while "TESK_PREFETCH" is
        "0". Message thread. */
    void schedulePrefetchAfterSettle();

    //==============================================================================
    // The chain level match and events from the audio thread and the hosted plug-ins
    // (TeskProcessorEvents.cpp).

    /** Asks the next processed block to measure the chain again, optionally from unity gain
        and with the output faded in from silence. Any thread. */
    void armMatch (bool resetGain, bool fadeIn) noexcept;

    /** Notes an adjustment of a hosted plug-in: while the match is on, the chain is measured
        again once the adjustments have settled. Any thread; never blocks. */
    void noteChainAdjusted() noexcept;

    /** The page's match switch and its re-measure button. Message thread. */
    void setMatchEnabled (bool shouldBeOn);
    void recalibrateMatch();

    /** The match's published state; any thread, no lock. */
    MatchInfo getMatchInfo() const noexcept;

    //==============================================================================
    // Saved state and its restore (TeskProcessorState.cpp).

    /** The chain as the saved-state document. Any thread; asks the plug-ins for their states
        without holding slotsLock. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Queues the document's chain; the message thread rebuilds the chain from it. Any thread. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Moves whenever what getStateInformation writes may have changed: the chain's structure,
        a hosted plug-in's settings, an arrival's trim, the expanded slot, the match switch.
        The standalone program saves its state shortly after it moves. Any thread. */
    juce::uint32 getStateChangeCount() const noexcept           { return stateChanges.load(); }

    //==============================================================================
    // Chain presets (TeskProcessorPresets.cpp): ".teskchain" files in the "presets" folder of
    // the per-user folder. Message thread.

    /** Saves the chain under the name; returns the name as listed, or an empty string when
        nothing was saved. */
    juce::String saveChainPreset (const juce::String& name);

    /** Restores the named preset's chain (asynchronously, like any restore); false when there
        is no such preset or it cannot be read. */
    bool loadChainPreset (const juce::String& name);

    /** Moves the named preset to the trash (or deletes it); false when there was none. */
    bool deleteChainPreset (const juce::String& name);

    /** The presets' names, sorted, and a version raised whenever the list is read again; read
        directly by the editor. Message thread. */
    juce::StringArray presetNames;
    int presetListVersion = 0;

    //==============================================================================
    // The published plug-in list (TeskProcessorPluginList.cpp): the editor's list of pickable
    // effects, built from the enumeration cache and filled by background batches while it is
    // wanted.

    /** The list as the page shows it; read without the list lock except for `count`. */
    struct PluginListInfo
    {
        int listVersion = 0;
        int count = 0;
        int listRemaining = 0;
        bool listCataloguing = false;
    };

    /** The page asked for the list: publishes it now and starts cataloguing in the background
        unless that already runs; a request that comes after the chain's last batch began gets
        one batch more, so folders changed just before it are walked. Message thread. */
    void requestPluginList();

    /** Rebuilds the list from the cache and, when its entries differ from the published ones,
        replaces it and raises the list version; a rebuild from an older look at the cache than
        the last one published changes nothing. Message thread or the job thread. */
    void publishPluginList();

    /** Posts one cataloguing batch of the list to the job thread. Any thread. */
    void queueListCatalogueBatch();

    /** Any thread. */
    PluginListInfo getPluginListInfo() const;

    /** A copy of the published list, sorted by maker and name. Any thread. */
    juce::Array<juce::PluginDescription> getPluginList() const;

    //==============================================================================
    // The user's scan folders (TeskProcessorScanFolders.cpp). Message thread.

    /** The folder settings as the page shows them. */
    struct ScanFolders
    {
        juce::StringArray standard;     // the standard VST3 folders, whether walked or not
        juce::StringArray extra;        // the user's own folders, in stored order
        juce::StringArray missing;      // folders that were no directories at the last walk
        bool useStandard = true;
    };

    /** Reads "scan-paths.txt" on first use in the process. */
    ScanFolders getScanFolders() const;

    /** Replaces the user's folders (tidied, absolute, no repeats; names holding control
        characters are refused), writes "scan-paths.txt", and walks the folders again. */
    void setScanFolders (const juce::StringArray& extra, bool useStandard);

    /** Walks the folders again for new or removed bundles. */
    void rescanFolders();

private:
    //==============================================================================
    // Construction (TeskProcessor.cpp).

    /** Writes "last-session.txt" and the log's session header. */
    void writeSessionStart();

    //==============================================================================
    // The audio path (TeskProcessorAudio.cpp). The sizing functions run on the message thread
    // with slotsLock held; the processing functions on the audio thread with slotsLock held,
    // and never allocate, wait or log.

    /** Gives a slot's plug-in the chain's buses, rate and block size, then warms it up, so its
        first block on the audio thread allocates nothing. */
    void prepareSlotForPlayback (Slot&);

    /** The same for a plug-in gathered under the lock and prepared without it. Any thread. */
    void prepareHostedForPlayback (juce::AudioPluginInstance&, double rate, int block);

    /** Whether a plug-in put into the chain now is prepared there: the processor is prepared,
        or a host's thread is preparing the plug-ins gathered before it came. slotsLock held. */
    bool preparesNewPlugins() const noexcept                    { return prepared || preparingChain; }
    void resizeChainBuffer();
    void resizeSlotBanding (Slot&);
    bool slotNeedsSplitter (const Slot&) const noexcept;

    /** Runs the chain and the level match over one block no longer than the prepared size. */
    void processChainBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept;

    /** One slot's share of the block: its bands, its plug-in, its arrival or its mix into the
        block. Returns whether the slot's output reached the block; sets fadingIn when the slot
        was still being faded in. */
    bool processSlot (Slot&, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int soloBand, bool& fadingIn) noexcept;

    /** Runs the slot's plug-in over a copy of the source in the chain buffer; returns whether
        every sample it wrote is finite (the event pump hears of any that is not). */
    bool runHostedPlugin (Slot&, juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& source,
                          juce::MidiBuffer& midi, int n) noexcept;

    /** One block of an arriving slot's measurement; its end is handed to the event pump. */
    void measureArrivingSlot (Slot&, float inPeak, int outChannels, bool finite, int n) noexcept;

    /** A block in which an arriving slot could not be measured (its plug-in has no output, or
        the chain buffer lacks its channels): only its time counts, so the hold cap still ends
        the arrival whatever the plug-in does. */
    void passArrivalTime (Slot&, int n) noexcept;

    /** Moves the slot's mix one block on towards fully in; returns the mix it had before. */
    float advanceMix (Slot&, int n) const noexcept;

    /** Fade, level-match gain, ceiling and published levels at the end of a block; a block in
        which the chain was not settled (a slot fading in) is not measured. */
    void applyMatch (juce::AudioBuffer<float>& block, float inputPeak, int n, bool chainProcessed, bool chainSettled) noexcept;

    //==============================================================================
    // Slots (TeskProcessorSlots.cpp, TeskProcessorEdits.cpp). All but retirePlugin need the
    // caller to hold slotsLock.

    Slot* findSlot (int id) const;
    int indexOfSlot (int id) const;

    /** Takes the slot's plug-in out, no longer listened to, ready for retirePlugin (which
        releases it outside the lock). Message thread. */
    std::unique_ptr<juce::AudioPluginInstance> detachPlugin (Slot&);

    /** Has the editor let go of the plug-in's own editor, then releases the plug-in and deletes
        it, or holds it while a host's thread still calls it (released and deleted after).
        Message thread; no lock. */
    void retirePlugin (int slotId, std::unique_ptr<juce::AudioPluginInstance> plugin);

    //==============================================================================
    // A host's thread calling the chain's plug-ins (the state save, preparing and releasing
    // the chain): gathered under slotsLock, called without it, since a hosted plug-in may wait
    // there for the message thread, which may be waiting for the lock (TeskProcessorEdits.cpp).

    /** The chain's plug-ins, whose retirement now waits for endOutsideCalls. slotsLock held. */
    std::vector<juce::AudioPluginInstance*> beginOutsideCalls();

    /** The calls are over; plug-ins retired meanwhile go at the event pump's next turn. Takes
        slotsLock. */
    void endOutsideCalls();

    /** Deletes the retired plug-ins no call needs any more. Message thread. */
    void deleteHeldPlugins();

    //==============================================================================
    // The load pipeline (TeskProcessorRoll.cpp, TeskProcessorPick.cpp, TeskProcessorInstall.cpp).

    /** The roll worker: a cache choice, else an enumeration pass over shuffled candidate
        bundles. Job thread. */
    static void runRollWorker (juce::WeakReference<TeskProcessor> processor, int slotId, int generation);

    /** One run of the roll worker: its stop test and its posts back to the message thread. */
    class RollJob;

    /** Makes the step on the message thread, as long as the processor still lives then. Any
        thread. */
    static void postToMessageThread (juce::WeakReference<TeskProcessor> processor,
                                     std::function<void (TeskProcessor&)> step);

    /** The VST3 format the catalogue and the rolls work with; none in a broken set-up. */
    juce::VST3PluginFormat* vst3Format() const;

    /** A random source for one roll or prefetch, seeded from this processor and the clock. */
    juce::Random seededRandom() const;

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

    /** A pick that cannot be carried out: the notice says why, no slot is touched. Message
        thread. */
    void refusePick (const juce::String& reason);

    /** A roll with no folder to search: a slot whose plug-in works keeps it, ready, and shows
        why nothing was rolled; a slot without one shows it as its error. Nothing happens when
        the slot moved on meanwhile. Message thread. */
    void reportNoFoldersToSearch (int slotId, int generation);

    /** The instantiation's answer for one load. Message thread. */
    static void completePluginLoad (juce::WeakReference<TeskProcessor> processor, int slotId,
                                    const juce::PluginDescription& description, juce::MemoryBlock state,
                                    bool restoring, int generation,
                                    std::unique_ptr<juce::AudioPluginInstance> instance,
                                    const juce::String& error);

    /** The rate and block size a new instance is made and prepared with: the processor's, or
        44100 Hz and one sample before the host has said. Takes slotsLock; any thread. */
    struct PlaybackSpec
    {
        double rate = 44100.0;
        int block = 1;
    };

    PlaybackSpec playbackSpecForNewInstance() const;

    /** What putting a new instance into its slot came to. */
    struct Placement
    {
        bool installed = false;         // false: the slot is gone or was asked for again
        bool arriving = false;          // measured against its input before it is heard
        bool replacedWasHeard = false;
        juce::String presetName;        // as the slot shows it
        std::unique_ptr<juce::AudioPluginInstance> replaced;
        juce::StringArray logLines;     // written once the lock is released
    };

    /** Puts the instance into the slot when the slot still has this generation, resetting
        what the slot shows and measures for it. Message thread; takes slotsLock. */
    Placement placeInstance (int slotId, int generation, std::unique_ptr<juce::AudioPluginInstance> instance,
                             const juce::PluginDescription& description, const juce::String& presetName,
                             bool restoring);

    /** Puts the instance into the slot in place of its plug-in, which is returned detached:
        listened to, given the host's play head and mode, prepared when preparesNewPlugins, its
        latency read and the chain buffer sized for it, so the audio thread may call it as soon
        as the lock is released. Message thread, slotsLock held. */
    std::unique_ptr<juce::AudioPluginInstance> swapPluginIntoSlot (Slot&, std::unique_ptr<juce::AudioPluginInstance> instance);

    //==============================================================================
    // Prefetch of the next roll (TeskProcessorPrefetch.cpp).

    /** The delay is over: posts the prefetch job, unless a pick waits or a slot is rolling or
        loading; puts it off while the host plays. Message thread. */
    void runPrefetch();

    /** Catalogues a batch, chooses the next roll's plug-in, then catalogues the rest in paced
        passes until the catalogue is complete or the prefetch is no longer wanted. Job thread. */
    static void runPrefetchJob (juce::WeakReference<TeskProcessor> processor, int token, int requests);

    /** The prefetch job's choice of the next roll's plug-in from the enumeration cache, kept
        unless the chain's structure changed meanwhile. Job thread. */
    void choosePrefetchedPick (juce::AudioPluginFormat& format, int token);

    /** Whether a prefetch begun under these counts is over: the processor is closing, the
        chain's structure changed or a slot was asked for a plug-in since. Any thread. */
    bool isPrefetchStale (int token, int requests) const noexcept;

    /** Takes the prefetched pick out for a roll, when there is one that may still be loaded.
        Message thread. */
    std::optional<juce::PluginDescription> takePrefetchedPick();

    /** The folders the pick was chosen from changed: it goes. Message thread. */
    void dropPrefetchedPick (const juce::String& reason);

    //==============================================================================
    // Events (TeskProcessorEvents.cpp). Message thread, except the listener callbacks, which
    // hosted plug-ins make on any thread and which only set atomics.

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override;

    /** Logs the arrival measurements the audio thread finished, and re-arms the match. */
    void reportArrivals();

    /** Logs the slots whose plug-ins returned a non-finite sample. */
    void reportNonFiniteSlots();

    /** Logs a line about an audio-thread event, holding back repeats. */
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

    //==============================================================================
    // Saved state and its restore, one plug-in load at a time (TeskProcessorState.cpp).
    // Message thread, except the document's gathering and queueing.

    /** The chain as the saved-state document: the slots are read under slotsLock, the plug-ins'
        own states asked for after it. Any thread. */
    std::unique_ptr<juce::XmlElement> createStateXml();

    /** Queues a document's chain for the message thread; false, changing nothing, when its
        root is not TESK_STATE. Any thread. */
    bool queueRestore (const juce::XmlElement& document);

    /** Replaces the whole chain by the slots the last document read, each loading. */
    void applyPendingState();

    /** Empties the chain, retiring every plug-in; no pending step of the old chain applies. */
    void clearChainForRestore();

    /** Lays out the restored slots, loading, and returns their queued loads. */
    std::deque<PendingRestore> layOutRestoredSlots (std::vector<RestoredSlot> restored, int expandedIndex);

    /** Starts the next queued restore load unless one is under way. */
    void startNextRestore();

    /** Loads a restored slot's plug-in, once a helper has opened its bundle when the catalogue
        holds no record of the bundle as it is now. */
    void loadRestoredPlugin (PendingRestore load);

    /** Opens the bundle in a helper for the catalogue, unless the load is no longer wanted.
        Job thread. */
    static void openInHelperForRestore (const juce::WeakReference<TeskProcessor>& processor, const PendingRestore& load);

    /** After the helper: loads the plug-in, or says on the slot why not (its bundle crashed or
        hung the helper, or is quarantined now), and the queue goes on. */
    void continueRestoreLoad (PendingRestore load);

    /** One restore load ended (installed, failed or dropped): the queue goes on with its next
        entry, at once or from the message loop. An end that belongs to a load of an older
        state (its slot is no longer the one in flight) changes nothing. */
    void endRestoreLoad (int slotId, bool startNextNow);

    //==============================================================================
    // Chain presets (TeskProcessorPresets.cpp).

    /** Reads the presets folder's names again. Message thread. */
    void refreshPresetNames();

    //==============================================================================
    // The plug-in list (TeskProcessorPluginList.cpp).

    /** One list batch. Job thread, from the job queueListCatalogueBatch posted. */
    void runListCatalogueBatch();

    /** Sleeps between batches, but returns early once the processor shuts down. Job thread. */
    void pauseBetweenListBatches (int milliseconds) const;

    //==============================================================================
    friend struct TeskProcessorTestAccess;

    std::atomic<bool> shuttingDown { false };
    const tesk::ProcessorSettings settings;

    // The chain. Under slotsLock, which the audio thread only try-locks.
    mutable juce::CriticalSection slotsLock;
    std::vector<std::unique_ptr<Slot>> slots;
    juce::AudioBuffer<float> chainBuffer;
    juce::String notice;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::atomic<bool> prepared { false };     // written under the slot lock, read by the editor without it
    bool preparingChain = false;
    tesk::RetirementHold retirementHold;
    int nextSlotId = 1;
    juce::int64 nextSerial = 1;
    std::atomic<int> expandedSlotId { 0 };
    std::atomic<juce::int64> structureVersion { 1 };
    std::atomic<int> soloSlotId { 0 };
    std::atomic<int> soloBand { 0 };
    std::vector<tesk::SavedSlot> slotsBeyondLimit;      // restored beyond maxSlots: saved again as read, not loaded

    juce::AudioPluginFormatManager formatManager;
    tesk::JobQueue jobQueue { "Tesk scanner" };         // the thread's name as the system shows it
    std::atomic<int> activityGeneration { 0 };
    std::atomic<double> tailSeconds { 0.0 };
    std::atomic<bool> latencyDirty { false };
    std::atomic<juce::uint32> rollStartMs { 0 };
    std::atomic<bool> hostPlaying { false };

    tesk::Prefetch prefetch;

    // Restore. Under restoreLock.
    juce::CriticalSection restoreLock;
    std::deque<PendingRestore> restoreQueue;
    std::vector<RestoredSlot> pendingRestored;
    int pendingExpandedIndex = -1;
    int restoreInFlightSlotId = 0;                      // the slot whose restore load is under way, 0 for none
    std::atomic<bool> applyPendingRequested { false };
    std::atomic<bool> nextRestoreRequested { false };
    std::atomic<juce::uint32> stateChanges { 0 };     // getStateChangeCount; raised from any thread

    // The published plug-in list.
    mutable juce::CriticalSection pluginListLock;
    juce::Array<juce::PluginDescription> pluginList;
    std::atomic<juce::int64> listViewsTaken { 0 };     // numbered under the enumeration-cache lock
    juce::int64 listViewPublished = 0;                  // under pluginListLock
    std::atomic<int> listVersion { 0 };
    std::atomic<int> listRemaining { 0 };
    std::atomic<bool> listCataloguing { false };
    std::atomic<bool> listWanted { false };
    std::atomic<bool> listAskedAgain { false };         // a request came after the batch began

    // The level match and the audio thread's events for the message thread.
    std::atomic<bool> matchEnabled { true };
    tesk::LevelMatch levelMatch { tesk::LevelMatch::configFrom (settings) };
    tesk::SettleWatch settleWatch { settings.settleMs, settings.settleCapMs };
    std::atomic<bool> settleTimerRequested { false }, matchHeldPending { false }, nonFinitePending { false },
                      ceilingHitPending { false }, arrivalDonePending { false }, heldPluginsPending { false };
    tesk::RepeatLimiter audioEventLines;    // message thread

    // Views and reserved MIDI for the audio thread, so it hands each plug-in exactly the
    // block's samples and splits over-long host blocks without allocating.
    juce::AudioBuffer<float> chainView, subBlockView;
    tesk::SplitBlockMidi splitMidi;

    EventPump eventPump { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (TeskProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TeskProcessor)
};
