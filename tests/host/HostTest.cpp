// Tesk.vst3 as a DAW user gets it: a copy of the built bundle in ~/.vst3, loaded by a separate
// host process, with its helper programs inside the bundle.

#include "support/TestSupport.h"
#include "support/ZooBundles.h"
#include "support/ZooHosting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{
    juce::File installedBundle()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Tesk.vst3");
    }

    /** Copies the built bundle into ~/.vst3 as a user would (cp keeps the helpers runnable). */
    bool installBundle()
    {
        installedBundle().getParentDirectory().createDirectory();
        juce::ChildProcess copy;
        return copy.start (juce::StringArray { "cp", "-a", TESK_VST3_BUNDLE, installedBundle().getFullPathName() })
            && copy.waitForProcessToFinish (30000) && copy.getExitCode() == 0;
    }

    /** What one run of the host program printed. */
    struct HostRun
    {
        int exitCode = -1;
        juce::StringArray lines;

        juce::String value (const juce::String& key) const
        {
            for (const auto& line : lines)
                if (line.startsWith (key + ": "))
                    return line.fromFirstOccurrenceOf (": ", false, false);

            return {};
        }

        juce::String all() const     { return lines.joinIntoString ("\n"); }
    };

    /** Runs the host program; a host that has not finished within the time-out (a hang) is
        killed and gives exit code -1, one that died on the way (a signal, which the framework
        reports as exit code 0) gives -2, each with what it printed until then. */
    HostRun runHost (const juce::StringArray& arguments, int timeoutMs = 120000)
    {
        juce::ChildProcess host;
        HostRun run;
        juce::StringArray command (TESK_TEST_HOST);
        command.addArray (arguments);

        if (! host.start (command, juce::ChildProcess::wantStdOut))
            return run;

        // Read on a thread of its own: the read ends only when the host's output closes.
        juce::String output;
        std::thread reader ([&] { output = host.readAllProcessOutput(); });

        if (host.waitForProcessToFinish (timeoutMs))
            run.exitCode = (int) host.getExitCode();
        else
            host.kill();

        reader.join();
        run.lines.addLines (output);

        if (run.exitCode == 0 && run.value ("steps") != "done")
            run.exitCode = -2;

        return run;
    }

    struct TeskHost : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (installBundle());
            tesk::test::copyZooBundles ({ "Zoo Gain" }, scanFolder);
        }

        juce::StringArray processIdsInProbe() const
        {
            juce::StringArray ids;
            ids.addLines (probe.loadFileAsString());
            ids.removeEmptyStrings();
            return ids;
        }

        const juce::File scanFolder = tesk::test::makeTempFolder ("plugins");
        const juce::File probe = tesk::test::makeTempFolder ("probe").getChildFile ("opened.txt");
        tesk::test::ScopedEnv probeEnv { "ZOO_PROBE_FILE", probe.getFullPathName() };
        tesk::test::LogCapture log;
    };
}

TEST_F (TeskHost, RunsAtUnityOpensBundlesInItsOwnHelpersAndKeepsItsState)
{
    tesk::test::ScopedEnv quickRoll ("TESK_MIN_SPIN_MS", juce::String ("0"));

    const auto run = runHost ({ "--scan-folder", scanFolder.getFullPathName(),
                                "describe", "sine", "open-editor", "wait-log", "install: READY", "60",
                                "round-trip", "30" });

    ASSERT_EQ (run.exitCode, 0) << run.all();
    EXPECT_EQ (run.value ("type"), "Tesk | MOLV | Fx") << run.all();
    EXPECT_LT (run.value ("sine").fromFirstOccurrenceOf ("largest difference ", false, false).getFloatValue(), 1.0e-4f)
        << run.all();
    EXPECT_EQ (run.value ("wait-log"), "found") << log.text();
    EXPECT_TRUE (run.value ("round-trip").startsWith ("same")) << run.all();

    // The helpers inside the installed bundle opened the user's plug-in, not the host.
    const auto helper = installedBundle().getChildFile ("Contents/x86_64-linux/TeskScanner");
    EXPECT_TRUE (log.contains (" helper process(es) - " + helper.getFullPathName())) << log.text();
    EXPECT_FALSE (log.contains ("no helper process found")) << log.text();

    const auto hostPid = run.value ("host pid");
    const auto opened = processIdsInProbe();
    EXPECT_FALSE (opened.isEmpty());
    EXPECT_NE (opened[0], hostPid) << "the first opening of Zoo Gain is the catalogue's, in a helper";
}

TEST_F (TeskHost, AHostScanningTeskStartsNothing)
{
    const auto run = runHost ({ "--scan-folder", scanFolder.getFullPathName(), "cycle", "20" });

    ASSERT_EQ (run.exitCode, 0) << run.all();
    EXPECT_EQ (run.value ("cycle"), "20 done, most children at once 0") << run.all();
    EXPECT_TRUE (processIdsInProbe().isEmpty()) << "no bundle was opened";

    // Each instance really came and went, and none of them touched the catalogue.
    int sessions = 0;
    for (const auto& message : log.messages())
        if (message.startsWith ("==== session start"))
            ++sessions;

    EXPECT_GE (sessions, 20);

    for (const auto& message : log.messages())
    {
        EXPECT_FALSE (message.startsWith ("scan: ")) << message;
        EXPECT_FALSE (message.startsWith ("cache: ")) << message;
    }
}

// Two sessions of a DAW: the first restores a chain of two test plug-ins, plays it and saves
// what it holds; a fresh host process loads that and must hold and play the same chain.
TEST_F (TeskHost, AChainSavedByOneInstanceComesBackInAFreshOneAndSoundsTheSame)
{
    tesk::test::copyZooBundles ({ "Zoo Delay" }, scanFolder);

    const auto describe = [this] (const juce::String& name)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, scanFolder.getChildFile (name + ".vst3").getFullPathName());
        return types.isEmpty() ? juce::PluginDescription() : *types[0];
    };

    // The chain to start from: Zoo Gain at half level, then Zoo Delay; no level match, so
    // what the chain does stays audible.
    juce::XmlElement chain ("TESK_STATE");
    chain.setAttribute ("version", 1);
    chain.createNewChildElement ("LEVEL_MATCH")->setAttribute ("on", 0);

    for (auto [name, trim] : { std::pair<const char*, double> { "Zoo Gain", 0.5 }, { "Zoo Delay", 1.0 } })
    {
        const auto type = describe (name);
        ASSERT_TRUE (type.name.isNotEmpty()) << name;
        auto* slot = chain.createNewChildElement ("SLOT");
        slot->setAttribute ("bypassed", 0);
        slot->setAttribute ("trim", trim);
        slot->addChildElement (type.createXml().release());
    }

    const auto folder = tesk::test::makeTempFolder ("states");
    const auto start = folder.getChildFile ("start.teskchain"), saved = folder.getChildFile ("saved.bin"),
               again = folder.getChildFile ("again.bin");
    ASSERT_TRUE (chain.writeTo (start));

    const auto session = [&] (const juce::StringArray& load, const juce::File& to)
    {
        juce::StringArray steps { "--scan-folder", scanFolder.getFullPathName() };
        steps.addArray (load);
        steps.addArray ({ "wait-log-count", "install: READY", "2", "60", "sine", "save-state", to.getFullPathName() });
        return runHost (steps);
    };

    const auto first = session ({ "load-chain", start.getFullPathName() }, saved);
    ASSERT_EQ (first.exitCode, 0) << first.all();
    ASSERT_EQ (first.value ("wait-log-count"), "found") << log.text();

    const auto second = session ({ "load-state", saved.getFullPathName() }, again);
    ASSERT_EQ (second.exitCode, 0) << second.all();
    ASSERT_EQ (second.value ("wait-log-count"), "found") << log.text();

    // -6 dBFS in, half of it out: about -15 dB of RMS, and the same in both sessions.
    const auto firstLevel = first.value ("sine level").getDoubleValue();
    const auto secondLevel = second.value ("sine level").getDoubleValue();
    EXPECT_NEAR (firstLevel, -15.05, 0.5) << first.all();
    EXPECT_NEAR (secondLevel, firstLevel, 0.1) << second.all();

    // What the fresh instance holds is what the first one saved, byte for byte.
    juce::MemoryBlock savedBlock, againBlock;
    ASSERT_TRUE (saved.loadFileAsData (savedBlock));
    ASSERT_TRUE (again.loadFileAsData (againBlock));
    EXPECT_EQ (savedBlock, againBlock);

    // Inside the host's wrapper, Tesk's own document: the match switch and both slots.
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (savedBlock.getData(), (int) savedBlock.getSize());
    ASSERT_NE (wrapper, nullptr);
    juce::MemoryBlock teskBlock;
    ASSERT_NE (wrapper->getChildByName ("IComponent"), nullptr);
    ASSERT_TRUE (teskBlock.fromBase64Encoding (wrapper->getChildByName ("IComponent")->getAllSubText()));
    const auto document = juce::AudioProcessor::getXmlFromBinary (teskBlock.getData(), (int) teskBlock.getSize());
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getNumChildElements(), 3) << document->toString();
    EXPECT_EQ (document->getChildElement (1)->getDoubleAttribute ("trim"), 0.5);
}

//==============================================================================
namespace
{
    /** One saved slot of a chain the tests hand to Tesk as a DAW's project would. */
    struct SavedSlot
    {
        juce::PluginDescription plugin;
        juce::String hostedState;       // the plug-in's own state, base-64 as Tesk keeps it
    };

    /** A plug-in as a project names it, for a bundle the test must not open itself. */
    juce::PluginDescription namedOnly (const juce::File& bundle, int uniqueId)
    {
        juce::PluginDescription d;
        d.name = bundle.getFileNameWithoutExtension();
        d.pluginFormatName = "VST3";
        d.category = "Fx";
        d.fileOrIdentifier = bundle.getFullPathName();
        d.uniqueId = uniqueId;
        return d;
    }

    juce::File writeChain (const std::vector<SavedSlot>& slots)
    {
        juce::XmlElement chain ("TESK_STATE");
        chain.setAttribute ("version", 1);
        chain.createNewChildElement ("LEVEL_MATCH")->setAttribute ("on", 1);

        for (auto& saved : slots)
        {
            auto* slot = chain.createNewChildElement ("SLOT");
            slot->setAttribute ("bypassed", 0);
            slot->addChildElement (saved.plugin.createXml().release());

            if (saved.hostedState.isNotEmpty())
                slot->createNewChildElement ("HOSTED_STATE")->addTextElement (saved.hostedState);
        }

        const auto file = tesk::test::makeTempFolder ("chains").getChildFile ("chain.teskchain");
        chain.writeTo (file);
        return file;
    }

    /** Tesk's own document inside a state block the host program saved. */
    std::unique_ptr<juce::XmlElement> teskDocumentIn (const juce::File& saved)
    {
        juce::MemoryBlock block, teskBlock;

        if (! saved.loadFileAsData (block))
            return {};

        const auto wrapper = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        if (wrapper == nullptr || wrapper->getChildByName ("IComponent") == nullptr
            || ! teskBlock.fromBase64Encoding (wrapper->getChildByName ("IComponent")->getAllSubText()))
            return {};

        return juce::AudioProcessor::getXmlFromBinary (teskBlock.getData(), (int) teskBlock.getSize());
    }

    juce::String singleLine (const juce::XmlElement& e)
    {
        return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    int longestSaveMs (const HostRun& run)
    {
        return run.value ("save-for").fromFirstOccurrenceOf ("longest ", false, false).getIntValue();
    }

    int countLinesWith (const tesk::test::LogCapture& log, const juce::String& start, const juce::String& end)
    {
        int count = 0;

        for (auto& message : log.messages())
            if (message.startsWith (start) && message.endsWith (end))
                ++count;

        return count;
    }

    int countLines (const tesk::test::LogCapture& log, const juce::String& start)
    {
        return countLinesWith (log, start, {});
    }
}

// A DAW saves its project whenever it likes, on a thread of its own, while Tesk's message thread
// restores a chain or rolls and installs a plug-in. A hosted plug-in's own save waits for that
// message thread, so Tesk must not be holding a lock the message thread waits for meanwhile.
TEST_F (TeskHost, SavesInATightLoopDuringARestoreOrARollNeverHangTheHost)
{
    tesk::test::ScopedEnv quickRoll ("TESK_MIN_SPIN_MS", juce::String ("0"));
    tesk::test::copyZooBundles ({ "Zoo Delay" }, scanFolder);
    const auto gain = tesk::test::describeBundle (scanFolder.getChildFile ("Zoo Gain.vst3"));
    const auto delay = tesk::test::describeBundle (scanFolder.getChildFile ("Zoo Delay.vst3"));
    ASSERT_TRUE (gain.name.isNotEmpty() && delay.name.isNotEmpty());

    const auto chain = writeChain ({ { gain, {} }, { delay, {} }, { gain, {} }, { delay, {} } });
    const auto saved = tesk::test::makeTempFolder ("states").getChildFile ("saved.bin");

    struct Row { const char* label; juce::StringArray start; int installs; };
    const Row rows[] = {
        { "restore of four plug-ins", { "load-chain", chain.getFullPathName() }, 4 },
        { "roll of a first slot",     { "open-editor" },                         1 },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        juce::StringArray steps { "--scan-folder", scanFolder.getFullPathName() };
        steps.addArray (row.start);
        steps.addArray ({ "save-for", "6000", saved.getFullPathName(),
                          "wait-log-count", "install: READY", juce::String (row.installs), "60",
                          "save-for", "500", saved.getFullPathName() });

        const auto run = runHost (steps, 90000);

        ASSERT_EQ (run.exitCode, 0) << "the host hung or died\n" << run.all() << "\n" << log.text();
        EXPECT_EQ (run.value ("wait-log-count"), "found") << log.text();
        EXPECT_LT (longestSaveMs (run), 2000) << run.all();

        const auto document = teskDocumentIn (saved);
        ASSERT_NE (document, nullptr);
        EXPECT_EQ (document->getNumChildElements(), 1 + row.installs) << document->toString();
    }
}

// A project naming a bundle that crashes whoever opens it, opened three times: the helper that
// opens it first dies instead of the host (a strike, then quarantine), and the slot keeps what
// the project saved for it.
TEST_F (TeskHost, AChainNamingABundleThatCrashesWhenOpenedNeverTakesTheHostDown)
{
    tesk::test::copyZooBundles ({ "Zoo Delay", "Zoo Crash" }, scanFolder);
    const auto crash = scanFolder.getChildFile ("Zoo Crash.vst3");
    const auto keptState = juce::MemoryBlock ("the crash's own settings", 24).toBase64Encoding();
    const auto chain = writeChain ({ { tesk::test::describeBundle (scanFolder.getChildFile ("Zoo Gain.vst3")), {} },
                                     { namedOnly (crash, 0x2a2a2a2a), keptState },
                                     { tesk::test::describeBundle (scanFolder.getChildFile ("Zoo Delay.vst3")), {} } });

    const auto original = juce::parseXML (chain);
    ASSERT_NE (original, nullptr);
    const auto quarantine = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                .getChildFile ("MOLV Tesk/scan-quarantine.txt");

    for (int session = 0; session < 3; ++session)
    {
        SCOPED_TRACE ("session " + juce::String (session + 1));
        const auto saved = tesk::test::makeTempFolder ("states").getChildFile ("saved.bin");

        const auto run = runHost ({ "--scan-folder", scanFolder.getFullPathName(), "load-chain", chain.getFullPathName(),
                                    "wait-log-count", "install: READY", "2", "60",
                                    "wait-log-count", "ERROR slot ", "1", "60", "save-state", saved.getFullPathName() });

        ASSERT_EQ (run.exitCode, 0) << "the host died\n" << run.all() << "\n" << log.text();
        EXPECT_EQ (countLines (log, "load: instantiate begin \"Zoo Crash\""), 0) << "opened in the host's process";

        // Saved back as it came, between the two that loaded.
        const auto document = teskDocumentIn (saved);
        ASSERT_NE (document, nullptr);
        ASSERT_EQ (document->getNumChildElements(), 4) << document->toString();
        EXPECT_EQ (singleLine (*document->getChildElement (2)), singleLine (*original->getChildElement (2)));
    }

    // The first session's helper death is a strike, the second's quarantines the bundle, and the
    // third session does not try it at all; each time the slot says why it is empty.
    EXPECT_EQ (countLines (log, "scan: opening \"" + crash.getFullPathName() + "\" killed the scanner"), 1) << log.text();
    EXPECT_EQ (countLines (log, "scan: QUARANTINED \"" + crash.getFullPathName() + "\""), 1) << log.text();
    EXPECT_TRUE (quarantine.loadFileAsString().contains (crash.getFullPathName()));
    EXPECT_EQ (countLinesWith (log, "ERROR slot ", ": Not loaded - its bundle crashed or hung the helper program that "
                                                   "opened it first. Once more and it is quarantined."), 1) << log.text();
    EXPECT_EQ (countLinesWith (log, "ERROR slot ", ": Not loaded - its bundle is quarantined after it crashed twice "
                                                   "while being opened."), 2) << log.text();
}

// A project naming a bundle that hangs when opened: the helper waits for it, not Tesk's message
// thread, so the host's save right after the restore began answers at once, and the helper's
// time-out ends the wait.
TEST_F (TeskHost, ASaveRightAfterARestoreOfAHangingBundleBeganAnswersAtOnce)
{
    tesk::test::ScopedEnv hang ("ZOO_HANG_SECONDS", juce::String ("60"));
    tesk::test::ScopedEnv timeout ("TESK_SCAN_TIMEOUT_MS", juce::String ("5000"));
    tesk::test::copyZooBundles ({ "Zoo Hang" }, scanFolder);
    const auto hanging = scanFolder.getChildFile ("Zoo Hang.vst3");
    const auto chain = writeChain ({ { tesk::test::describeBundle (scanFolder.getChildFile ("Zoo Gain.vst3")), {} },
                                     { namedOnly (hanging, 0x1b1b1b1b), {} } });
    const auto saved = tesk::test::makeTempFolder ("states").getChildFile ("saved.bin");

    const auto started = juce::Time::getMillisecondCounter();
    const auto run = runHost ({ "--scan-folder", scanFolder.getFullPathName(), "load-chain", chain.getFullPathName(),
                                "wait-log", "in a helper before \"Zoo Hang\" is loaded", "60",
                                "save-for", "1000", saved.getFullPathName(),
                                "wait-log", "ERROR slot ", "30",
                                "save-state", saved.getFullPathName() }, 60000);
    const auto tookMs = (int) (juce::Time::getMillisecondCounter() - started);

    ASSERT_EQ (run.exitCode, 0) << run.all() << "\n" << log.text();
    EXPECT_LT (longestSaveMs (run), 1500) << run.all();
    EXPECT_LT (tookMs, 40000) << "the host waited for the hanging bundle";
    EXPECT_TRUE (log.contains ("scan: opening \"" + hanging.getFullPathName() + "\" killed the scanner")) << log.text();
    EXPECT_EQ (countLines (log, "load: instantiate begin \"Zoo Hang\""), 0) << log.text();

    const auto document = teskDocumentIn (saved);
    ASSERT_NE (document, nullptr);
    ASSERT_EQ (document->getNumChildElements(), 3) << document->toString();
    EXPECT_EQ (document->getChildElement (2)->getChildElement (0)->getStringAttribute ("name"), "Zoo Hang");
}

// A bundle the catalogue holds a clean record of (opened before, or seeded) is made in the host's
// process; should that crash the host, the in-flight marker left behind is a strike at the next
// start, and the second crash quarantines the bundle, so a project never crashes its host for good.
TEST_F (TeskHost, AnInstanceThatTakesTheHostDownWhileItIsMadeIsStruckAtTheNextStart)
{
    tesk::test::copyZooBundles ({ "Zoo Crash" }, scanFolder);
    const auto crash = scanFolder.getChildFile ("Zoo Crash.vst3");
    const auto type = namedOnly (crash, 0x2a2a2a2a);
    const auto chain = writeChain ({ { type, {} } });

    // A record of the bundle as it is now, as an earlier opening (or a seed) would have left it.
    const auto module = crash.getChildFile ("Contents/x86_64-linux/Zoo Crash.so");
    const auto modTime = juce::jmax (crash.getLastModificationTime().toMilliseconds(),
                                     module.getLastModificationTime().toMilliseconds());
    juce::XmlElement cache ("TESKPLUGINCACHE");
    cache.setAttribute ("version", 1);
    auto* bundle = cache.createNewChildElement ("BUNDLE");
    bundle->setAttribute ("path", crash.getFullPathName());
    bundle->setAttribute ("modTime", juce::String (modTime));
    bundle->addChildElement (type.createXml().release());
    const auto perUser = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("MOLV Tesk");
    ASSERT_TRUE (perUser.createDirectory().wasOk());
    ASSERT_TRUE (cache.writeTo (perUser.getChildFile ("plugin-cache.xml")));

    const juce::StringArray steps { "--scan-folder", scanFolder.getFullPathName(), "load-chain", chain.getFullPathName(),
                                    "wait-log-count", "ERROR slot ", "1", "30" };
    const auto quotedPath = "\"" + crash.getFullPathName() + "\"";

    const auto first = runHost (steps, 60000);
    EXPECT_EQ (first.exitCode, -2) << "the bundle was expected to take the host down\n" << first.all();

    const auto second = runHost (steps, 60000);
    EXPECT_EQ (second.exitCode, -2) << second.all();
    EXPECT_EQ (countLines (log, "scan: " + quotedPath + " was being catalogued when this host last died."), 1) << log.text();

    const auto third = runHost (steps, 60000);
    EXPECT_EQ (third.exitCode, 0) << third.all() << "\n" << log.text();
    EXPECT_EQ (countLines (log, "scan: QUARANTINED " + quotedPath + " - the second time cataloguing it did not return"), 1)
        << log.text();
    EXPECT_EQ (third.value ("wait-log-count"), "found") << log.text();
}
