// Saved state and its restore through the processor: a real chain saved by one instance and
// restored into another, the one-at-a-time restore queue, slots whose plug-in cannot be loaded,
// a user's roll during a restore, and what applying a document does to the chain.

#include "CatalogueSetup.h"
#include "FakeHostedPlugin.h"
#include "LoadTestSupport.h"
#include "ProcessorTestAccess.h"
#include "catalogue/RecordFiles.h"
#include "engine/ChainState.h"

#include <cmath>

namespace
{
    using Access = TeskProcessorTestAccess;
    using Phase = TeskProcessor::SlotPhase;
    using namespace tesk::test;

    juce::MemoryBlock wrapped (const juce::String& documentText)
    {
        auto document = juce::parseXML (documentText);
        EXPECT_NE (document, nullptr) << documentText;
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*document, block);
        return block;
    }

    void restore (TeskProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    std::unique_ptr<juce::XmlElement> savedDocument (TeskProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return tesk::unwrapStateBlock (block.getData(), (int) block.getSize());
    }

    juce::String singleLine (const juce::XmlElement& e)
    {
        return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    /** Runs the message loop until the restore has applied, loaded or given up on every slot. */
    bool waitForRestore (TeskProcessor& p, int timeoutMs = 60000)
    {
        return runMessageLoopUntil ([&] { return Access::restoreIdle (p) && ! p.isTeskBusy(); }, timeoutMs);
    }

    juce::String pluginXml (const juce::PluginDescription& d)
    {
        return singleLine (*d.createXml());
    }

    /** The load pipeline's steps in the log, in order: "begin X", "ready X", "failed X", "error N". */
    juce::StringArray loadSteps (const LogCapture& log)
    {
        juce::StringArray steps;

        for (auto& line : log.messages())
        {
            const auto quoted = line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);

            if (line.startsWith ("load: instantiate begin "))       steps.add ("begin " + quoted);
            else if (line.startsWith ("install: READY "))           steps.add ("ready " + quoted);
            else if (line.startsWith ("load: instantiate FAILED ")) steps.add ("failed " + quoted);
            else if (line.startsWith ("ERROR slot "))               steps.add ("error " + line.fromFirstOccurrenceOf ("ERROR slot ", false, false)
                                                                                              .upToFirstOccurrenceOf (":", false, false));
        }

        return steps;
    }

    /** A sine played through the processor block by block, the message loop turning between
        blocks as it would beside a real audio thread; returns the level of the last
        `measuredSeconds` in dB. */
    double playAndMeasure (TeskProcessor& p, double seconds, double measuredSeconds)
    {
        constexpr int block = 512;
        constexpr double rate = 48000.0;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto blocks = (int) (seconds * rate / block);
        const auto measuredFrom = blocks - (int) (measuredSeconds * rate / block);
        double sum = 0.0;
        int counted = 0;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                const auto x = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (b * block + i) / rate);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            p.processBlock (buffer, midi);

            if (b >= measuredFrom)
            {
                for (int i = 0; i < block; ++i, ++counted)
                    sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
            }

            if (b % 4 == 3)
                runMessageLoopFor (1);
        }

        return 20.0 * std::log10 (std::sqrt (sum / juce::jmax (1, counted)));
    }
}

// The in-process form of two host sessions: one instance builds and edits a chain of real test
// plug-ins, its state block goes into a fresh instance, and the fresh one plays the same.
TEST (Restore, ASavedChainComesBackInAFreshInstanceWithItsSettingsStateAndSound)
{
    ScopedEnv arrival ("TESK_ARRIVAL_MATCH", "0");
    ScopedEnv fade ("TESK_MATCH_FADE_MS", "20");
    LogCapture log;

    TeskProcessor first;
    first.prepareToPlay (48000.0, 512);
    Access::setPluginList (first, { describeZoo ("Zoo Gain"), describeZoo ("Zoo Delay") }, 1);
    first.requestPluginFromList (0, 0, 1);
    first.requestPluginFromList (0, 1, 1);
    ASSERT_TRUE (waitForLines (log, "install: READY", 2)) << log.text();

    const auto gainId = first.getTeskView().slots[0].id;
    const auto delayId = first.getTeskView().slots[1].id;

    // Every setting a slot saves, away from its default, and a parameter of the plug-in itself.
    first.setSlotBands (gainId, 150.0f, 3000.0f, 3, 12);
    first.setSlotBypassed (delayId, true);
    first.setExpandedSlot (gainId);
    first.setMatchEnabled (false);

    {
        const juce::ScopedLock sl (Access::slotsLock (first));
        Access::slot (first, gainId).trim = 0.5f;
    }

    // The install gave Zoo Gain a preset of its own choosing; these make its sound known.
    auto& gain = *first.getPluginForEditor (gainId);

    for (auto [name, value] : { std::pair<const char*, float> { "Drive", 0.0f }, { "Tone", 1.0f }, { "Mix", 1.0f } })
    {
        auto* parameter = parameterNamed (gain, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }

    auto* outputGain = parameterNamed (gain, "Output Gain");
    ASSERT_NE (outputGain, nullptr);
    outputGain->setValueNotifyingHost (1.0f / 3.0f);     // -12 dB

    // -12 dB from the parameter and -6 dB of trim: far below the input's -15 dB.
    const auto firstLevel = playAndMeasure (first, 1.5, 0.5);
    EXPECT_LT (firstLevel, 20.0 * std::log10 (0.25 / std::sqrt (2.0)) - 15.0);

    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    TeskProcessor second;
    second.prepareToPlay (48000.0, 512);
    restore (second, saved);
    ASSERT_TRUE (waitForRestore (second)) << log.text();

    const auto a = first.getTeskView();
    const auto b = second.getTeskView();
    ASSERT_EQ (b.slots.size(), 2u);

    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE ((int) i);
        EXPECT_EQ (b.slots[i].phase, (int) Phase::ready);
        EXPECT_EQ (b.slots[i].name, a.slots[i].name);
        EXPECT_EQ (b.slots[i].presetName, a.slots[i].presetName);
        EXPECT_EQ (b.slots[i].bypassed, a.slots[i].bypassed);
        EXPECT_EQ (b.slots[i].trimDb, a.slots[i].trimDb);
        EXPECT_EQ (b.slots[i].bands, a.slots[i].bands);
        EXPECT_EQ (b.slots[i].xlo, a.slots[i].xlo);
        EXPECT_EQ (b.slots[i].xhi, a.slots[i].xhi);
        EXPECT_EQ (b.slots[i].slopeDb, a.slots[i].slopeDb);
        EXPECT_FALSE (b.slots[i].arriving);
    }

    EXPECT_EQ (b.slots[0].bands, 3);
    EXPECT_EQ (b.slots[0].slopeDb, 12);
    EXPECT_TRUE (b.slots[1].bypassed);
    EXPECT_EQ (b.expandedSlotId, b.slots[0].id);
    EXPECT_FALSE (second.getMatchInfo().on);

    auto* restoredGain = parameterNamed (*second.getPluginForEditor (b.slots[0].id), "Output Gain");
    ASSERT_NE (restoredGain, nullptr);
    EXPECT_NEAR (restoredGain->getValue(), 1.0f / 3.0f, 0.001f);

    EXPECT_NEAR (playAndMeasure (second, 1.5, 0.5), firstLevel, 0.1);

    // Saved again, the fresh instance gives the document it was given.
    const auto original = tesk::unwrapStateBlock (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (singleLine (*savedDocument (second)), singleLine (*original));
    EXPECT_TRUE (log.contains ("state: 2 slot(s) to restore"));
}

TEST (Restore, SlotsLoadOneAtATimeAndOneThatCannotLoadIsKeptAsItCame)
{
    // A bundle that crashes whoever opens it, quarantined by an earlier session.
    const auto crash = zooBundle ("Zoo Crash");
    ASSERT_TRUE (tesk::scan::quarantineFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (tesk::scan::quarantineFile().replaceWithText (crash.getFullPathName()));

    const auto gain = describeZoo ("Zoo Gain");
    const auto delay = describeZoo ("Zoo Delay");
    const auto hostedState = juce::MemoryBlock ("kept as it came", 15).toBase64Encoding();

    struct Row { const char* label; juce::File bundle; bool opened; juce::String message; };
    const Row rows[] = {
        { "missing",     makeTempFolder().getChildFile ("Gone Fx.vst3"), true,  {} },
        { "broken",      zooBundle ("Zoo Garbage"),                      true,  {} },
        { "quarantined", crash,                                          false, "Not loaded - its bundle is quarantined after it crashed twice while being opened." },
        { "blacklisted", zooBundle ("WaveShell-Zoo"),                    false, "Not loaded - its bundle is on the blacklist." },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        LogCapture log;
        const auto middleName = row.bundle.getFileNameWithoutExtension();
        const auto middlePlugin = "<PLUGIN name=\"" + middleName + "\" format=\"VST3\" file=\"" + row.bundle.getFullPathName()
                                + "\" uniqueId=\"1234abcd\" savedBy=\"an older session\"/>";
        const auto document = "<TESK_STATE version=\"1\" expandedIndex=\"1\"><LEVEL_MATCH on=\"1\"/>"
                              "<SLOT bypassed=\"0\" preset=\"Warm Hall\">" + pluginXml (gain) + "</SLOT>"
                              "<SLOT bypassed=\"1\" trim=\"0.25\">" + middlePlugin + "<HOSTED_STATE>" + hostedState + "</HOSTED_STATE></SLOT>"
                              "<SLOT bypassed=\"0\">" + pluginXml (delay) + "</SLOT></TESK_STATE>";

        TeskProcessor p;
        restore (p, wrapped (document));
        ASSERT_TRUE (waitForRestore (p)) << log.text();

        const auto view = p.getTeskView();
        ASSERT_EQ (view.slots.size(), 3u);
        const auto middleId = view.slots[1].id;
        EXPECT_EQ (view.slots[0].phase, (int) Phase::ready);
        EXPECT_EQ (view.slots[0].presetName, "Warm Hall");
        EXPECT_EQ (view.slots[1].phase, (int) Phase::error);
        EXPECT_FALSE (view.slots[1].hasInstance);
        EXPECT_EQ (view.slots[1].name, middleName);
        EXPECT_EQ (view.slots[2].phase, (int) Phase::ready);
        EXPECT_EQ (view.expandedSlotId, middleId);

        if (row.message.isNotEmpty())
            EXPECT_EQ (view.slots[1].message, row.message);
        else
            EXPECT_TRUE (view.slots[1].message.isNotEmpty());

        // One load at a time, in chain order; the next starts only once the one before ended.
        const auto error = "error " + juce::String (middleId);
        const auto expected = row.opened
            ? juce::StringArray { "begin Zoo Gain", "ready Zoo Gain", "begin " + middleName, "failed " + middleName, error,
                                  "begin Zoo Delay", "ready Zoo Delay" }
            : juce::StringArray { "begin Zoo Gain", "ready Zoo Gain", error, "begin Zoo Delay", "ready Zoo Delay" };
        EXPECT_EQ (loadSteps (log), expected) << log.text();

        // Saved now, the slot goes out exactly as it came in, between the two that loaded.
        const auto again = savedDocument (p);
        ASSERT_NE (again, nullptr);
        EXPECT_EQ (again->getIntAttribute ("expandedIndex"), 1);
        ASSERT_EQ (again->getNumChildElements(), 4);
        const auto* kept = again->getChildElement (2);
        EXPECT_EQ (singleLine (*kept), "<SLOT bypassed=\"1\" trim=\"0.25\">" + middlePlugin
                                       + "<HOSTED_STATE>" + hostedState + "</HOSTED_STATE></SLOT>");
        EXPECT_EQ (again->getChildElement (1)->getChildElement (0)->getStringAttribute ("name"), "Zoo Gain");
        EXPECT_EQ (again->getChildElement (3)->getChildElement (0)->getStringAttribute ("name"), "Zoo Delay");
    }
}

TEST (Restore, ARollOfASlotStillWaitingInTheQueueWins)
{
    const auto folder = makeTempFolder ("plugins");
    copyZooBundles ({ "Zoo Gain" }, folder);
    useOnlyScanFolder (folder);
    ScopedEnv spin ("TESK_MIN_SPIN_MS", "0");
    LogCapture log;

    TeskProcessor p;
    restore (p, wrapped ("<TESK_STATE><SLOT>" + pluginXml (describeZoo ("Zoo Gain")) + "</SLOT>"
                         "<SLOT preset=\"Saved Preset\">" + pluginXml (describeZoo ("Zoo Delay")) + "</SLOT></TESK_STATE>"));

    p.ensureInitialSlot();          // the editor opening now rolls no first slot of its own
    EXPECT_EQ (p.getSlotCount(), 0);

    Access::handleEvents (p);       // applies the state and starts loading the first slot

    const auto view = p.getTeskView();
    ASSERT_EQ (view.slots.size(), 2u);
    const auto waitingId = view.slots[1].id;
    EXPECT_EQ (Access::restoreInFlightSlot (p), view.slots[0].id);

    p.requestRandomPlugin (waitingId);
    ASSERT_TRUE (waitForRestore (p)) << log.text();

    const auto after = p.getTeskView();
    EXPECT_EQ (after.slots[0].phase, (int) Phase::ready);
    EXPECT_EQ (after.slots[1].phase, (int) Phase::ready);
    EXPECT_EQ (after.slots[1].name, "Zoo Gain");
    EXPECT_FALSE (log.contains ("instantiate begin \"Zoo Delay\"")) << log.text();

    // The rolled plug-in is what the slot saves now.
    const auto document = savedDocument (p);
    EXPECT_EQ (document->getChildElement (2)->getChildElement (0)->getStringAttribute ("name"), "Zoo Gain");
}

TEST (Restore, ARestoreLoadThatCannotStartLetsTheQueueGoOn)
{
    LogCapture log;
    TeskProcessor p;
    Access::addSlot (p, 1, Phase::loading, "Stale");
    Access::addSlot (p, 2, Phase::loading, "Next");

    const auto next = unopenedDescription (makeTempFolder().getChildFile ("Next.vst3"));
    Access::setRestoreLoads (p, 1, { { 2, 0, next, {} } });

    // Slot 1 moved on before its load began: nothing loads for it, and the queue goes on.
    p.beginPluginLoad (1, unopenedDescription (juce::File ("/nowhere/Stale.vst3")), {}, true, 7);
    EXPECT_EQ (Access::restoreInFlightSlot (p), 0);

    Access::handleEvents (p);
    EXPECT_EQ (Access::restoreInFlightSlot (p), 2);
    EXPECT_EQ (loadSteps (log), juce::StringArray ("begin Next"));

    // The end of a load that is no longer the one in flight changes nothing.
    p.installIntoSlot (1, nullptr, next, {}, true, 0);
    EXPECT_EQ (Access::restoreInFlightSlot (p), 2);
}

TEST (Restore, ApplyingADocumentReplacesTheWholeChain)
{
    ScopedEnv slotLimit ("TESK_MAX_SLOTS", "2");
    LogCapture log;
    TeskProcessor p;
    p.prepareToPlay (48000.0, 512);

    bool firstGone = false, secondGone = false;
    FakeHostedPlugin::Options options;
    auto one = std::make_unique<FakeHostedPlugin> (options);
    auto two = std::make_unique<FakeHostedPlugin> (options);
    one->destroyed = &firstGone;
    two->destroyed = &secondGone;
    const auto oldId = Access::install (p, std::move (one));
    Access::install (p, std::move (two));
    Access::setSolo (p, oldId, 2);
    Access::setExpanded (p, oldId);
    Access::setNotice (p, "The tesk is full - 2 slots is the limit.");

    const auto missing = [] (const juce::String& name)
    {
        return "<PLUGIN name=\"" + name + "\" format=\"VST3\" file=\"/nowhere/" + name + ".vst3\"/>";
    };

    // The first SLOT is dropped on reading; the expanded index counts written slots, so it
    // lands on the slot after the one that was expanded. The third readable slot is beyond
    // the limit: kept, not loaded.
    restore (p, wrapped ("<TESK_STATE expandedIndex=\"1\"><LEVEL_MATCH on=\"0\"/>"
                         "<SLOT><PLUGIN name=\"Tesk\" file=\"/x/Tesk.vst3\"/></SLOT>"
                         "<SLOT bands=\"4\" xlo=\"100\" xhi=\"5000\" slope=\"6\">" + missing ("A") + "</SLOT>"
                         "<SLOT>" + missing ("B") + "<HOSTED_STATE>2000000000.AAAA</HOSTED_STATE></SLOT>"
                         "<SLOT>" + missing ("C") + "</SLOT></TESK_STATE>"));

    EXPECT_TRUE (log.contains ("state: the saved plug-in state of \"B\" is damaged - it starts without it"));
    EXPECT_TRUE (log.contains ("state: 3 slot(s) to restore"));
    EXPECT_FALSE (p.getMatchInfo().on);

    EXPECT_EQ (p.getSlotCount(), 2);     // read, not yet applied

    Access::handleEvents (p);

    EXPECT_TRUE (firstGone);
    EXPECT_TRUE (secondGone);
    const auto view = p.getTeskView();
    ASSERT_EQ (view.slots.size(), 2u);
    EXPECT_EQ (view.slots[0].name, "A");
    EXPECT_EQ (view.slots[0].bands, 4);
    EXPECT_EQ (view.slots[0].xlo, 100.0f);
    EXPECT_EQ (view.slots[0].slopeDb, 6);
    EXPECT_EQ (view.slots[1].name, "B");
    EXPECT_GT (view.slots[0].id, 2);
    EXPECT_EQ (view.expandedSlotId, view.slots[1].id);
    EXPECT_EQ (view.notice, "");
    EXPECT_EQ (Access::soloSlotId (p), 0);
    EXPECT_EQ (Access::soloBand (p), 0);
    EXPECT_TRUE (log.contains ("state: 1 saved slot(s) beyond the limit of 2 slots are not loaded - they are kept and saved again as they were"));
    EXPECT_EQ (linesStarting (log, "tesk: retiring slot ").size(), 2);

    // Saved (or the host quits) while the restored slots still wait for their plug-ins: none
    // is lost.
    const auto waiting = savedDocument (p);
    ASSERT_EQ (waiting->getNumChildElements(), 4);
    EXPECT_EQ (singleLine (*waiting->getChildElement (1)),
               "<SLOT bypassed=\"0\" bands=\"4\" xlo=\"100.0\" xhi=\"5000.0\" slope=\"6\">" + missing ("A") + "</SLOT>");
    EXPECT_EQ (singleLine (*waiting->getChildElement (2)), "<SLOT bypassed=\"0\">" + missing ("B") + "</SLOT>");
    EXPECT_EQ (singleLine (*waiting->getChildElement (3)), "<SLOT bypassed=\"0\">" + missing ("C") + "</SLOT>");

    // A document without slots empties the chain.
    ASSERT_TRUE (waitForRestore (p)) << log.text();
    restore (p, wrapped ("<TESK_STATE version=\"1\"><LEVEL_MATCH on=\"1\"/></TESK_STATE>"));
    Access::handleEvents (p);
    EXPECT_TRUE (log.contains ("state: 0 slot(s) to restore"));
    EXPECT_EQ (p.getSlotCount(), 0);
    EXPECT_TRUE (p.getMatchInfo().on);
    EXPECT_EQ (singleLine (*savedDocument (p)), "<TESK_STATE version=\"1\"><LEVEL_MATCH on=\"1\"/></TESK_STATE>");
}

TEST (Restore, ABlockThatIsNoTeskStateChangesNothing)
{
    const auto deep = juce::String::repeatedString ("<A>", 100000) + juce::String::repeatedString ("</A>", 100000);

    struct Row { const char* label; juce::MemoryBlock block; const char* logged; };
    const Row rows[] = {
        { "another root",   wrapped ("<OTHER><SLOT/></OTHER>"),              nullptr },
        { "not wrapped",    juce::MemoryBlock ("<TESK_STATE/>", 13),         nullptr },
        { "not XML",        juce::MemoryBlock ("VC2!\x05\0\0\0hello", 13),   nullptr },
        { "nested too deep", [&] { juce::MemoryBlock b; juce::MemoryOutputStream out (b, false);
                                   out.writeInt (0x21324356); out.writeInt ((int) deep.length()); out << deep; out.writeByte (0);
                                   out.flush(); return b; }(),
                             "state: ignored a saved state that is nested too deeply" },
        { "empty",          juce::MemoryBlock(),                             nullptr },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        LogCapture log;
        TeskProcessor p;
        const auto id = Access::install (p, std::make_unique<FakeHostedPlugin> (FakeHostedPlugin::Options()));

        restore (p, row.block);
        Access::handleEvents (p);

        EXPECT_EQ (p.getSlotCount(), 1);
        EXPECT_NE (p.getPluginForEditor (id), nullptr);
        EXPECT_TRUE (Access::restoreIdle (p));
        EXPECT_EQ (linesStarting (log, "state: "), row.logged != nullptr ? juce::StringArray (row.logged) : juce::StringArray());
    }
}

// A project saved where the slot limit is higher, opened where it is the default: the slots
// beyond the limit are not loaded, but every save keeps them, and a limit that allows them
// loads them again.
TEST (Restore, SavedSlotsBeyondTheLimitAreKeptAndSavedBackUnchanged)
{
    LogCapture log;
    juce::String document ("<TESK_STATE version=\"1\"><LEVEL_MATCH on=\"1\"/>");

    for (int i = 1; i <= 12; ++i)
        document << "<SLOT bypassed=\"" << (i % 2) << "\" trim=\"0.5\" preset=\"P" << i << "\">"
                 << "<PLUGIN name=\"Gone " << i << "\" format=\"VST3\" file=\"/nowhere/Gone " << i << ".vst3\"/>"
                 << "<HOSTED_STATE>3.AAAA</HOSTED_STATE></SLOT>";

    document << "</TESK_STATE>";
    const auto original = juce::parseXML (document);

    TeskProcessor p;
    ASSERT_EQ (p.maxSlots, 8);
    restore (p, wrapped (document));
    Access::handleEvents (p);

    EXPECT_EQ (p.getSlotCount(), 8);
    EXPECT_TRUE (log.contains ("state: 4 saved slot(s) beyond the limit of 8 slots are not loaded - they are kept and saved again as they were"));

    // Saved at once, and again once every load has given up: all twelve, in their order.
    for (const bool afterLoads : { false, true })
    {
        SCOPED_TRACE (afterLoads ? "after the loads" : "at once");

        if (afterLoads)
            ASSERT_TRUE (waitForRestore (p)) << log.text();

        const auto saved = savedDocument (p);
        ASSERT_EQ (saved->getNumChildElements(), 13);

        for (int i = 1; i <= 12; ++i)
            EXPECT_EQ (singleLine (*saved->getChildElement (i)), singleLine (*original->getChildElement (i))) << "slot " << i;
    }

    // A chain edited meanwhile keeps them after its own slots.
    p.removeSlot (p.getTeskView().slots[0].id);
    EXPECT_EQ (savedDocument (p)->getNumChildElements(), 12);

    ScopedEnv moreSlots ("TESK_MAX_SLOTS", "16");
    TeskProcessor roomier;
    restore (roomier, wrapped (document));
    Access::handleEvents (roomier);
    EXPECT_EQ (roomier.getSlotCount(), 12);
}

// A trim the arrival match could never give (+60 dB) is held to its range on restore, so the
// chain level match can still bring the chain back to the input's level.
TEST (Restore, ARestoredTrimIsHeldToTheMatchsRange)
{
    ScopedEnv window ("TESK_MATCH_WINDOW_MS", "300");
    ScopedEnv fade ("TESK_MATCH_FADE_MS", "20");
    ScopedEnv settle ("TESK_MATCH_SETTLE_MS", "200");
    LogCapture log;

    TeskProcessor p;
    p.prepareToPlay (48000.0, 512);
    restore (p, wrapped ("<TESK_STATE version=\"1\"><LEVEL_MATCH on=\"1\"/><SLOT bypassed=\"0\" trim=\"1000\">"
                         + pluginXml (describeZoo ("Zoo Delay")) + "</SLOT></TESK_STATE>"));
    ASSERT_TRUE (waitForRestore (p)) << log.text();
    ASSERT_EQ (p.getTeskView().slots.size(), 1u);
    EXPECT_NEAR (p.getTeskView().slots[0].trimDb, 24.0f, 0.01f);

    const auto inputDb = 20.0 * std::log10 (0.25 / std::sqrt (2.0));
    EXPECT_NEAR (playAndMeasure (p, 6.0, 0.5), inputDb, 1.0) << log.text();
}
