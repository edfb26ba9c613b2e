// Tesk.vst3 as a DAW user gets it: a copy of the built bundle in ~/.vst3, loaded by a separate
// host process, with its helper programs inside the bundle.

#include "support/TestSupport.h"
#include "support/ZooBundles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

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

    HostRun runHost (const juce::StringArray& arguments, int timeoutMs = 120000)
    {
        juce::ChildProcess host;
        HostRun run;
        juce::StringArray command (TESK_TEST_HOST);
        command.addArray (arguments);

        if (! host.start (command, juce::ChildProcess::wantStdOut))
            return run;

        const auto output = host.readAllProcessOutput();

        if (host.waitForProcessToFinish (timeoutMs))
            run.exitCode = (int) host.getExitCode();
        else
            host.kill();

        run.lines.addLines (output);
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
