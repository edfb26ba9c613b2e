// Installation of a new instance into its slot, driven directly with fake plug-ins.

#include "FakeHostedPlugin.h"
#include "LoadTestSupport.h"
#include "ProcessorTestAccess.h"
#include "roll/Eligibility.h"
#include "roll/History.h"

#include <cmath>

namespace
{
    using Access = TeskProcessorTestAccess;
    using namespace tesk::test;

    // When a flag is passed, the fake sets it to true in its destructor, so a test can tell
    // exactly when the plug-in was deleted.
    std::unique_ptr<FakeHostedPlugin> fake (const juce::String& name, int channels = 2, bool* destroyed = nullptr)
    {
        FakeHostedPlugin::Options o;
        o.name = name;
        o.channels = channels;
        auto plugin = std::make_unique<FakeHostedPlugin> (o);
        plugin->destroyed = destroyed;
        return plugin;
    }

    // The file identifier is built from the name, e.g. "Echo Box" gives "/fake/Echo Box.vst3". The
    // roll history key checked below is made from that identifier and the name.
    juce::PluginDescription describe (const juce::String& name, const juce::String& maker = "Tesk Tests")
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = maker;
        d.category = "Fx|Delay";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/fake/" + name + ".vst3";
        return d;
    }

    // This is the separator the ready line puts between its parts, spelled as UTF-8 bytes.
    const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
}

TEST (Install, ArrivalAndThePreviousPluginDecideTheReadyLineMixAndReArm)
{
    enum class Before { empty, playing, bypassed };

    struct Row { bool arrival; Before before; bool measuring; bool rearm; };
    // Rows read as arrival matching, previous occupant, expected measuring, expected re-arm. With
    // arrival on, the new plug-in starts measuring at mix 0; with it off, the mix is 1 at once. A
    // request stays armed afterwards except when arrival is on and the slot held nothing playing,
    // e.g. arrival on before empty gives measuring true and re-arm false.
    const Row rows[] = {
        { true,  Before::empty,    true,  false },
        { true,  Before::playing,  true,  true  },
        { true,  Before::bypassed, true,  false },
        { false, Before::empty,    false, true  },
        { false, Before::playing,  false, true  },
        { false, Before::bypassed, false, true  },
    };

    useOnlyScanFolder (makeTempFolder ("empty"));

    for (auto& row : rows)
    {
        const auto label = juce::String ("arrival ") + (row.arrival ? "on" : "off") + ", before "
                         + (row.before == Before::empty ? "empty" : (row.before == Before::playing ? "playing" : "bypassed"));
        SCOPED_TRACE (label);

        LogCapture log;
        // This is set before the processor of this row is built, and it is undone when the row
        // ends.
        ScopedEnv arrival ("TESK_ARRIVAL_MATCH", row.arrival ? "1" : "0");
        TeskProcessor p;
        p.prepareToPlay (48000.0, 512);

        bool oldDestroyed = false;
        // An empty row only adds a slot; the other rows install "Old" first, so that its deletion
        // and retirement line can be checked.
        const auto id = row.before == Before::empty ? p.addSlot() : Access::install (p, fake ("Old", 2, &oldDestroyed));

        if (row.before == Before::bypassed)
            p.setSlotBypassed (id, true);

        // Any pending request is cleared and the activity count is taken here, so the checks below
        // see only what this one installation did. The pending request then shows whether it
        // re-armed, and activity must rise by exactly one.
        Access::consumeMatchRequest (p);
        const auto activity = Access::activityGeneration (p);

        // Passing false marks this as a fresh installation rather than a restore. The slot's
        // current generation is passed, so the installation is not treated as stale.
        p.installIntoSlot (id, fake ("New"), describe ("New"), {}, false, Access::generation (p, id));

        const auto view = p.getTeskView().slots[0];
        const auto& slot = Access::slot (p, id);
        EXPECT_EQ (view.phase, (int) TeskProcessor::SlotPhase::ready);
        EXPECT_EQ (view.name, "New");
        EXPECT_EQ (view.presetName, "Default state");
        EXPECT_EQ (slot.arriving, row.measuring);
        EXPECT_EQ (slot.mix, row.measuring ? 0.0f : 1.0f);
        EXPECT_EQ (slot.trim, 1.0f);
        EXPECT_EQ (slot.bypassed, row.before == Before::bypassed);
        EXPECT_EQ (Access::pendingRequest (p) != 0, row.rearm);
        EXPECT_EQ (Access::activityGeneration (p), activity + 1);

        const auto ready = "install: READY \"New\" (slot " + juce::String (id) + ")" + dash + "preset \"Default state\""
                         + (row.measuring ? dash + "measuring before it is heard" : juce::String());
        // There is exactly one READY line, and it carries the measuring suffix only on rows that
        // measure.
        EXPECT_EQ (linesStarting (log, "install: READY"), juce::StringArray (ready));

        const auto lines = log.messages();
        const auto readyAt = lines.indexOf (ready);

        if (row.before != Before::empty)
        {
            EXPECT_TRUE (oldDestroyed);
            const auto retiredAt = lines.indexOf ("tesk: retiring slot " + juce::String (id) + "'s plug-in");
            // The old plug-in must be retired and logged before the new one is announced ready.
            EXPECT_TRUE (retiredAt >= 0 && retiredAt < readyAt) << log.text();
        }

        EXPECT_TRUE (lines.contains ("install: prepareToPlay ok"));
    }
}

TEST (Install, FreshInstallRecordsHistoryPresetTraceAndTheResultFile)
{
    useOnlyScanFolder (makeTempFolder ("empty"));
    const auto folder = makeTempFolder ("out");
    const auto trace = folder.getChildFile ("trace.txt");
    const auto result = folder.getChildFile ("result.txt");
    ScopedEnv traceEnv ("TESK_SCAN_TRACE_FILE", trace.getFullPathName());
    ScopedEnv resultEnv ("TESK_RESULT_FILE", result.getFullPathName());
    LogCapture log;

    TeskProcessor p;     // never prepared: no prepareToPlay lines, prepared later with the others
    const auto id = p.addSlot();
    p.installIntoSlot (id, fake ("Echo Box"), describe ("Echo Box", " Other Labs "), {}, false, Access::generation (p, id));

    // One CR LF line names the chosen default state as index 0 of its single preset.
    EXPECT_EQ (trace.loadFileAsString(), "PRESET plugin=Echo Box|preset=Default state|index=0|of=1\r\n");
    EXPECT_TRUE (log.contains ("install: preset \"Default state\" (1/1)"));
    EXPECT_FALSE (log.contains ("install: prepareToPlay"));

    juce::StringArray lines;
    lines.addTokens (result.loadFileAsString(), "\n", {});
    ASSERT_EQ (lines.size(), 11) << result.loadFileAsString();     // ten lines, each ending with CR LF
    EXPECT_EQ (lines[10], "");

    // The lines were split on LF alone, so each one keeps its trailing CR.
    const juce::StringArray expectedStart { "plugin=Echo Box\r", "manufacturer= Other Labs \r", "preset=Default state\r",
                                            "audioBusesReady=1\r", "inputs=2\r", "outputs=2\r", "audioProbeProcessed=1\r" };
    for (int i = 0; i < expectedStart.size(); ++i)
        EXPECT_EQ (lines[i], expectedStart[i]);

    // The probe's 0.2 sines through a unity fake, written with eight decimals.
    for (auto [line, key] : { std::pair<int, const char*> { 7, "inputRms=" }, { 8, "outputRms=" } })
    {
        EXPECT_TRUE (lines[line].startsWith (key)) << lines[line];
        // The value is read after the equals sign with the CR trimmed. It must have eight digits
        // after the point and lie near 0.2 divided by the square root of 2, about 0.1414, the RMS
        // of a sine with peak 0.2.
        const auto value = lines[line].fromFirstOccurrenceOf ("=", false, false).trimEnd();
        EXPECT_EQ (value.fromFirstOccurrenceOf (".", false, false).length(), 8) << value;
        EXPECT_NEAR (value.getDoubleValue(), 0.2 / std::sqrt (2.0), 0.005) << value;
    }

    // A unity fake with no latency returns its input unchanged, so the difference is zero at eight
    // decimals.
    EXPECT_EQ (lines[9], "differenceRms=0.00000000\r");

    const auto history = tesk::roll::currentRollHistory();
    // The history holds only this plug-in's key, and it is also saved to its file.
    EXPECT_EQ (history.plugins, juce::StringArray (tesk::roll::pluginKey ("/fake/Echo Box.vst3", "Echo Box")));
    EXPECT_TRUE (tesk::roll::rollHistoryFile().existsAsFile());

    // A restore writes none of them and keeps its own trim.
    const auto before = result.loadFileAsString();
    // The trim is changed before the restore, to show that the restore keeps it rather than
    // resetting it to 1.
    Access::slot (p, id).trim = 0.5f;
    // Passing true makes this a restore. The result file and the count of preset-choice lines stay
    // as they were, while the slot's serial still moves to 2.
    p.installIntoSlot (id, fake ("Restored"), describe ("Restored"), {}, true, Access::generation (p, id));
    EXPECT_EQ (result.loadFileAsString(), before);
    EXPECT_EQ (linesStarting (log, "install: choosing preset").size(), 1);
    EXPECT_EQ (Access::slot (p, id).trim, 0.5f);
    EXPECT_EQ (Access::slot (p, id).serial, 2);
}

TEST (Install, ASupersededLoadRecordsNothingAndInstallsNothing)
{
    useOnlyScanFolder (makeTempFolder ("empty"));
    const auto folder = makeTempFolder ("out");
    ScopedEnv traceEnv ("TESK_SCAN_TRACE_FILE", folder.getChildFile ("trace.txt").getFullPathName());
    ScopedEnv resultEnv ("TESK_RESULT_FILE", folder.getChildFile ("result.txt").getFullPathName());
    LogCapture log;

    TeskProcessor p;
    const auto id = p.addSlot();
    const auto generation = Access::generation (p, id);

    // The slot is asked for again while the new plug-in is being given its sound.
    bool destroyed = false;
    auto plugin = fake ("Late", 2, &destroyed);
    // The fake calls this during installation. Bumping the generation under the slots lock stands
    // for the slot being asked for again, and the installation must then drop the plug-in,
    // deleting it and recording nothing.
    plugin->onSetProgram = [&] (int)
    {
        const juce::ScopedLock sl (Access::slotsLock (p));
        ++Access::slot (p, id).generation;
    };

    p.installIntoSlot (id, std::move (plugin), describe ("Late"), {}, false, generation);

    EXPECT_TRUE (destroyed);
    EXPECT_FALSE (p.getTeskView().slots[0].hasInstance);
    EXPECT_EQ (p.getTeskView().slots[0].phase, (int) TeskProcessor::SlotPhase::empty);
    EXPECT_FALSE (folder.getChildFile ("trace.txt").exists());
    EXPECT_FALSE (folder.getChildFile ("result.txt").exists());
    EXPECT_FALSE (tesk::roll::rollHistoryFile().exists());
    EXPECT_TRUE (tesk::roll::currentRollHistory().plugins.isEmpty());
    EXPECT_FALSE (log.contains ("install: READY"));

    // A stale generation from the start takes nothing at all.
    destroyed = false;
    // This generation is now behind the slot's own, so the plug-in is deleted before any begin
    // line is logged.
    p.installIntoSlot (id, fake ("Older", 2, &destroyed), describe ("Older"), {}, false, generation);
    EXPECT_TRUE (destroyed);
    EXPECT_FALSE (log.contains ("install: begin \"Older\""));
}

TEST (Install, ChainBufferHoldsTheNewPluginsChannelsBeforeTheAudioThreadCanCallIt)
{
    useOnlyScanFolder (makeTempFolder ("empty"));
    ProcessorWithRecordingEditor p;
    p.prepareToPlay (48000.0, 256);
    auto editor = p.openEditor();

    bool oldDestroyed = false;
    const auto id = Access::install (p, fake ("Stereo", 2, &oldDestroyed));
    ASSERT_EQ (Access::chainChannels (p), 2);

    // The replaced plug-in is retired after the swap's lock is released and before anything
    // else re-sizes the chain: by then the audio thread may already be running the new one.
    int channelsAtRelease = 0;
    // The editor checks this flag at release time, to prove it lets go of the old plug-in while it
    // still exists.
    editor->watchedDestroyed = &oldDestroyed;
    // Captured at the old plug-in's release, this must already read 4. That shows the chain buffer
    // was sized for Quad before the old stereo plug-in was retired.
    editor->onRelease = [&] { channelsAtRelease = Access::chainChannels (p); };

    p.installIntoSlot (id, fake ("Quad", 4), describe ("Quad"), {}, false, Access::generation (p, id));

    EXPECT_EQ (editor->released, juce::Array<int> { id });
    EXPECT_TRUE (editor->watchedWasAliveAtRelease) << "the editor lets go before the plug-in is deleted";
    EXPECT_TRUE (oldDestroyed);
    EXPECT_EQ (channelsAtRelease, 4);
    EXPECT_EQ (Access::slot (p, id).plugin->getTotalNumOutputChannels(), 4);

    editor.reset();
}

TEST (Install, EveryPreparedPluginRunsOneSilentBlockBeforeTheAudioThreadReachesIt)
{
    useOnlyScanFolder (makeTempFolder ("empty"));
    TeskProcessor p;
    p.prepareToPlay (48000.0, 256);

    auto plugin = fake ("New");
    auto* raw = plugin.get();
    const auto id = p.addSlot();
    p.installIntoSlot (id, std::move (plugin), describe ("New"), {}, false, Access::generation (p, id));

    // The single silent block runs at the prepared size of 256, and it is counted apart from
    // calls. Calls stay at 0 because no audio block has been processed yet.
    EXPECT_EQ (raw->warmUps, 1);
    EXPECT_EQ (raw->warmUpSamples, 256);
    EXPECT_EQ (raw->calls, 0);

    // The host prepares again with another block size: warmed at the new size.
    p.releaseResources();
    // Preparing again gives a second warm-up block, this time at the new size of 1024.
    p.prepareToPlay (44100.0, 1024);
    EXPECT_EQ (raw->warmUps, 2);
    EXPECT_EQ (raw->warmUpSamples, 1024);
}
