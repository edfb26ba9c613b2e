// Installation of a new plug-in instance into its slot.

#include "engine/TeskProcessor.h"
#include "engine/HostedBuses.h"
#include "core/Log.h"
#include "engine/ResultFile.h"
#include "engine/ScanTrace.h"
#include "engine/Slot.h"
#include "roll/AudioProbe.h"
#include "roll/History.h"
#include "roll/PresetChoice.h"

namespace
{
    /** The buses a new instance was given, as the install log and the result file report them. */
    struct BusReport
    {
        bool ready = false;
        int inputs = 0, outputs = 0;
    };

    /** Gives the instance the chain's input layout (or what it can take of it) and logs it. */
    BusReport configureBuses (const juce::AudioProcessor& chain, juce::AudioPluginInstance& plugin)
    {
        const auto inputSet = chain.getBusCount (true) > 0 ? chain.getBusesLayout().getChannelSet (true, 0)
                                                           : juce::AudioChannelSet();
        BusReport report;
        report.ready = tesk::configureHostedAudioBuses (plugin, inputSet);
        report.inputs = plugin.getTotalNumInputChannels();
        report.outputs = plugin.getTotalNumOutputChannels();
        teskLog ("install: buses ok in=" + juce::String (report.inputs) + " out=" + juce::String (report.outputs));
        return report;
    }

    /** The program a restored plug-in shows: its own state decides, a program index out of
        range is held to the last program, and a plug-in that throws is named after program 0. */
    juce::String restoredProgramName (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
    {
        try
        {
            if (! state.isEmpty())
                plugin.setStateInformation (state.getData(), (int) state.getSize());

            const auto count = plugin.getNumPrograms();
            const auto current = plugin.getCurrentProgram();
            const auto program = current < 0 ? 0 : juce::jmin (current, juce::jmax (count, 1) - 1);
            return tesk::roll::programDisplayName (plugin, program);
        }
        catch (...) {}

        return tesk::roll::programDisplayName (plugin, 0);
    }

    /** The preset choice, with the first program for a plug-in that throws out of it: outside
        parties' code must not take the host down. */
    tesk::roll::PresetChoice choosePresetSafely (juce::AudioPluginInstance& plugin, const juce::PluginDescription& description,
                                                 double rate, int block)
    {
        try
        {
            return tesk::roll::choosePresetOrDefault (plugin, description, rate, block);
        }
        catch (...) {}

        teskLog ("install: \"" + description.name + "\" failed while its preset was chosen - first program");
        return tesk::roll::firstProgramAfterFailure (plugin);
    }

    /** A fresh plug-in's record: the roll history, the scan trace and the result file. The
        plug-in's own code has run since the install began and may have let the message loop
        run (a dialog of its own), so the slot may have been asked for again: only a plug-in
        that is still going to be installed is recorded and reported. */
    void recordFreshInstall (juce::AudioPluginInstance& plugin, const juce::PluginDescription& description,
                             const tesk::roll::PresetChoice& choice, const BusReport& buses, double rate, int block,
                             const std::function<bool()>& stillCurrent)
    {
        if (stillCurrent())
            tesk::roll::recordRollHistory (description);

        if (const auto traceFile = tesk::scanTraceFile(); traceFile != juce::File() && stillCurrent())
            tesk::appendTraceLine (traceFile, tesk::tracePresetLine (description.name, choice.presetName, choice.index, choice.of));

        if (const auto file = tesk::resultFile(); file != juce::File() && stillCurrent())
        {
            tesk::InstallReport report;
            report.pluginName = description.name;
            report.manufacturer = description.manufacturerName;
            report.presetName = choice.presetName;
            report.busesReady = buses.ready;
            report.inputs = buses.inputs;
            report.outputs = buses.outputs;
            report.probe = tesk::roll::probeHostedAudio (plugin, rate, block);

            if (stillCurrent())
                tesk::writeResultFile (file, report);
        }
    }
}

void TeskProcessor::installIntoSlot (int slotId, std::unique_ptr<juce::AudioPluginInstance> instance,
                                     const juce::PluginDescription& description, juce::MemoryBlock state,
                                     bool restoring, int generation)
{
    TESK_ASSERT_MESSAGE_THREAD;

    // Every restore load, installed or not, lets the queue go on with its next entry.
    const auto finishRestore = [this, restoring, slotId]
    {
        if (restoring)
            endRestoreLoad (slotId, true);
    };

    if (instance == nullptr || ! isLoadCurrent (slotId, generation))
    {
        finishRestore();
        return;
    }

    auto& plugin = *instance;
    const auto& name = description.name;

    teskLog ("install: begin \"" + name + "\" (slot " + juce::String (slotId) + ")" + tesk::logDash() + "configuring buses");
    const auto buses = configureBuses (*this, plugin);
    const auto playback = playbackSpecForNewInstance();
    juce::String presetName;

    if (restoring)
    {
        presetName = restoredProgramName (plugin, state);
    }
    else
    {
        teskLog ("install: choosing preset \"" + name + "\"");
        const auto choice = choosePresetSafely (plugin, description, playback.rate, playback.block);
        teskLog ("install: preset \"" + choice.presetName + "\" (" + juce::String (choice.index + 1) + "/"
                 + juce::String (juce::jmax (choice.of, 1)) + ")");
        presetName = choice.presetName;

        recordFreshInstall (plugin, description, choice, buses, playback.rate, playback.block,
                            [this, slotId, generation] { return isLoadCurrent (slotId, generation); });
    }

    auto placed = placeInstance (slotId, generation, std::move (instance), description, presetName, restoring);

    for (auto& line : placed.logLines)
        teskLog (line);

    retirePlugin (slotId, std::move (placed.replaced));

    if (placed.installed)
    {
        teskLog ("install: READY \"" + name + "\" (slot " + juce::String (slotId) + ")" + tesk::logDash()
                 + "preset \"" + placed.presetName + "\""
                 + (placed.arriving ? tesk::logDash() + "measuring before it is heard" : juce::String()));

        noteStructureChanged (! placed.arriving || placed.replacedWasHeard);

        if (! restoring)
            schedulePrefetchAfterSettle();
    }

    finishRestore();
}

TeskProcessor::PlaybackSpec TeskProcessor::playbackSpecForNewInstance() const
{
    const juce::ScopedLock sl (slotsLock);
    return { sampleRate > 0.0 ? sampleRate : 44100.0, blockSize >= 2 ? blockSize : 1 };
}

TeskProcessor::Placement TeskProcessor::placeInstance (int slotId, int generation,
                                                       std::unique_ptr<juce::AudioPluginInstance> instance,
                                                       const juce::PluginDescription& description,
                                                       const juce::String& presetName, bool restoring)
{
    Placement placed;
    placed.presetName = presetName;
    placed.arriving = ! restoring && settings.arrivalEnabled;
    const auto tail = instance->getTailLengthSeconds();

    const juce::ScopedLock sl (slotsLock);
    auto* slot = findSlot (slotId);

    if (slot == nullptr || slot->generation != generation)
        return placed;

    placed.replacedWasHeard = slot->plugin != nullptr && ! slot->bypassed && slot->mix > 0.0f && ! slot->arriving;

    // A restored slot keeps the preset name it was saved with.
    if (restoring && slot->presetName.isNotEmpty())
        placed.presetName = slot->presetName;

    slot->savedPluginXml.reset();     // from now on the slot is saved from its plug-in
    slot->savedState.reset();
    slot->description = description;
    slot->presetName = placed.presetName;
    slot->message.clear();
    slot->phase = SlotPhase::ready;
    slot->serial = nextSerial++;
    slot->tailSeconds = juce::jmax (0.0, tail);
    slot->arriving = placed.arriving;
    slot->arrival = {};
    slot->mix = placed.arriving ? 0.0f : 1.0f;

    if (! restoring)
        slot->trim = 1.0f;

    // Logged after the lock: the audio thread lets blocks pass while it is held, and the log
    // file is no reason to keep it longer.
    const auto preparing = preparesNewPlugins();

    if (preparing)
        placed.logLines.add ("install: prepareToPlay \"" + description.name + "\"");

    placed.replaced = swapPluginIntoSlot (*slot, std::move (instance));

    if (preparing)
        placed.logLines.add ("install: prepareToPlay ok");

    placed.installed = true;
    return placed;
}

std::unique_ptr<juce::AudioPluginInstance> TeskProcessor::swapPluginIntoSlot (Slot& slot, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    auto replaced = detachPlugin (slot);
    slot.plugin = std::move (instance);

    auto& hosted = *slot.plugin;
    hosted.addListener (this);
    hosted.setPlayHead (getPlayHead());
    hosted.setNonRealtime (isNonRealtime());

    if (preparesNewPlugins())
        prepareSlotForPlayback (slot);

    // The audio thread may call the new plug-in as soon as the lock is released: the chain
    // buffer must already hold its channels, and the dry bands its latency.
    slot.latencySamples = hosted.getLatencySamples();
    resizeChainBuffer();
    return replaced;
}
