// Tesk.vst3 as a DAW user gets it: a copy of the built bundle in ~/.vst3, loaded by a separate
// host process, with its helper programs inside the bundle.

#include "support/TestSupport.h"
#include "support/ZooBundles.h"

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
    EXPECT_EQ (run.value ("cycle"), "20 done, most children at once 0");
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
