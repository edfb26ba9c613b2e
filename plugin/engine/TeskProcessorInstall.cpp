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
    juce::String dashSeparator()
    {
        return juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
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
}

void TeskProcessor::installIntoSlot (int slotId, std::unique_ptr<juce::AudioPluginInstance> instance,
                                     const juce::PluginDescription& description, juce::MemoryBlock state,
                                     bool restoring, int generation)
{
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

    teskLog ("install: begin \"" + name + "\" (slot " + juce::String (slotId) + ")" + dashSeparator() + "configuring buses");

    const auto inputSet = getBusCount (true) > 0 ? getBusesLayout().getChannelSet (true, 0) : juce::AudioChannelSet();
    const auto busesReady = tesk::configureHostedAudioBuses (plugin, inputSet);
    const auto inputs = plugin.getTotalNumInputChannels();
    const auto outputs = plugin.getTotalNumOutputChannels();
    teskLog ("install: buses ok in=" + juce::String (inputs) + " out=" + juce::String (outputs));

    double rate = 0.0;
    int block = 0;

    {
        const juce::ScopedLock sl (slotsLock);
        rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        block = blockSize >= 2 ? blockSize : 1;
    }

    juce::String presetName;

    if (restoring)
    {
        presetName = restoredProgramName (plugin, state);
    }
    else
    {
        teskLog ("install: choosing preset \"" + name + "\"");
        const auto choice = choosePresetSafely (plugin, description, rate, block);
        teskLog ("install: preset \"" + choice.presetName + "\" (" + juce::String (choice.index + 1) + "/"
                 + juce::String (juce::jmax (choice.of, 1)) + ")");
        presetName = choice.presetName;

        // The plug-in's own code has run since the first check and may have let the message
        // loop run (a dialog of its own), so the slot may have been asked for again: only a
        // plug-in that is still going to be installed is recorded and reported.
        if (isLoadCurrent (slotId, generation))
            tesk::roll::recordRollHistory (description);

        if (const auto traceFile = tesk::scanTraceFile(); traceFile != juce::File() && isLoadCurrent (slotId, generation))
            tesk::appendTraceLine (traceFile, tesk::tracePresetLine (name, choice.presetName, choice.index, choice.of));

        if (const auto file = tesk::resultFile(); file != juce::File() && isLoadCurrent (slotId, generation))
        {
            tesk::InstallReport report;
            report.pluginName = name;
            report.manufacturer = description.manufacturerName;
            report.presetName = presetName;
            report.busesReady = busesReady;
            report.inputs = inputs;
            report.outputs = outputs;
            report.probe = tesk::roll::probeHostedAudio (plugin, rate, block);

            if (isLoadCurrent (slotId, generation))
                tesk::writeResultFile (file, report);
        }
    }

    const auto tail = plugin.getTailLengthSeconds();
    const auto arriving = ! restoring && settings.arrivalEnabled;
    auto replacedWasHeard = false;
    auto installed = false;
    std::unique_ptr<juce::AudioPluginInstance> old;
    juce::StringArray lines;

    {
        const juce::ScopedLock sl (slotsLock);
        auto* slot = findSlot (slotId);

        if (slot != nullptr && slot->generation == generation)
        {
            if (slot->plugin != nullptr)
            {
                replacedWasHeard = ! slot->bypassed && slot->mix > 0.0f && ! slot->arriving;
                slot->plugin->removeListener (this);

                if (prepared)
                    slot->plugin->releaseResources();

                old = std::move (slot->plugin);
            }

            if (restoring && slot->presetName.isNotEmpty())
                presetName = slot->presetName;

            slot->plugin = std::move (instance);
            slot->savedPluginXml.reset();     // from now on the slot is saved from its plug-in
            slot->savedState.reset();
            slot->description = description;
            slot->presetName = presetName;
            slot->message.clear();
            slot->phase = SlotPhase::ready;
            slot->serial = nextSerial++;
            slot->tailSeconds = juce::jmax (0.0, tail);
            slot->arriving = arriving;
            slot->arrivalInPeak = 0.0f;
            slot->arrivalOutPeak = 0.0f;
            slot->arrivalMeasured = 0.0;
            slot->arrivalElapsed = 0.0;
            slot->mix = arriving ? 0.0f : 1.0f;

            if (! restoring)
                slot->trim = 1.0f;

            auto& hosted = *slot->plugin;
            hosted.addListener (this);
            hosted.setPlayHead (getPlayHead());
            hosted.setNonRealtime (isNonRealtime());

            if (prepared)
            {
                // Logged after the lock: the audio thread lets blocks pass while it is held,
                // and the log file is no reason to keep it longer.
                lines.add ("install: prepareToPlay \"" + name + "\"");
                prepareSlotForPlayback (*slot);
                lines.add ("install: prepareToPlay ok");
            }

            // The audio thread may call the new plug-in as soon as the lock is released: the
            // chain buffer must already hold its channels, and the dry bands its latency.
            slot->latencySamples = hosted.getLatencySamples();
            resizeChainBuffer();
            installed = true;
        }
    }

    for (auto& line : lines)
        teskLog (line);

    retirePlugin (slotId, std::move (old));

    if (installed)
    {
        teskLog ("install: READY \"" + name + "\" (slot " + juce::String (slotId) + ")" + dashSeparator()
                 + "preset \"" + presetName + "\"" + (arriving ? dashSeparator() + "measuring before it is heard" : juce::String()));

        noteStructureChanged (! arriving || replacedWasHeard);

        if (! restoring)
            schedulePrefetchAfterSettle();
    }

    finishRestore();
}
