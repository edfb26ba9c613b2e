/*
 * Covers the processor's own behaviour: the session record and log header written on construction,
 * the fixed answers it gives a host, settings taken from the environment, the live-instance count,
 * and how shut-down treats posted jobs. The chain-view tests place slots directly through the test
 * access and then read them back via getTeskView, isTeskBusy, getPluginForEditor and
 * currentTeskContents. No plug-in is ever loaded in these tests.
 */
#include "engine/ProcessorTestAccess.h"
#include "core/BuildInfo.h"
#include "core/Log.h"
#include "engine/SessionRecord.h"
#include "core/UserFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <regex>

using Phase = TeskProcessor::SlotPhase;
using Access = TeskProcessorTestAccess;

// The user folder must be absent beforehand, so constructing a single processor is what creates
// the eight-line record file.
TEST (Processor, FirstStartWritesTheSessionRecordAndHeader)
{
    ASSERT_FALSE (tesk::userFolder().exists());
    TeskProcessor processor;

    const auto record = tesk::userFolder().getChildFile ("last-session.txt");
    ASSERT_TRUE (record.existsAsFile());

    const auto text = record.loadFileAsString();
    EXPECT_TRUE (text.endsWith ("\r\n"));
    // Once every CR LF pair is removed, no lone LF may remain, which proves that no line ends in a
    // bare LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    juce::StringArray lines;
    // addTokens treats CR and LF as separate break characters, so each CR LF leaves an empty token
    // between them, and removeEmptyStrings drops those.
    lines.addTokens (text.trimEnd(), "\r\n", {});
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 8);

    const auto logFile = teskLogFile().getFullPathName();
    const auto exe = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();

    // The first line is the start time: day, three-letter month, four-digit year and a 12-hour
    // clock ending in am or pm.
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), std::regex (R"(\d{1,2} \w{3} \d{4} \d{1,2}:\d\d:\d\d[ap]m)")))
        << lines[0];
    // The build stamp follows the compiler date layout, where a one-digit day is padded with a
    // space, hence the [ 1-3] before the digit.
    EXPECT_TRUE (std::regex_match (lines[1].toStdString(), std::regex (R"(build:      [A-Z][a-z]{2} [ 1-3]\d \d{4} \d\d:\d\d:\d\d)")))
        << lines[1];
    EXPECT_EQ (lines[2], "wrapper:    Undefined");
    EXPECT_EQ (lines[3], "host:       " + juce::String (juce::PluginHostType().getHostDescription()));
    EXPECT_EQ (lines[4], "exe:        " + exe);
    EXPECT_EQ (lines[5], "logEnabled: yes");
    EXPECT_EQ (lines[6], "logFile:    " + logFile);
    EXPECT_EQ (lines[7], "logWritable:yes");

    const auto log = juce::File (logFile).loadFileAsString();
    // Each header line in the log sits after a closing bracket and ends in CR LF. The version and
    // wrapper in the first line match sessionHeaderLines.
    EXPECT_TRUE (log.contains ("] ==== session start: Tesk v1.2.1 (Undefined) ====\r\n"));
    EXPECT_TRUE (log.contains ("] host: " + juce::String (juce::PluginHostType().getHostDescription()) + " | exe: " + exe + "\r\n"));
    EXPECT_TRUE (log.contains ("] log file: " + logFile + "\r\n"));
}

// sessionRecordText joins the lines with plain LF. The file read in the first test has CR LF, so
// the line endings change when the record is written.
TEST (Processor, SessionRecordText)
{
    tesk::SessionInfo info;
    info.startTime = "13 Dec 2026 7:08:09pm";
    info.buildStamp = "Aug  1 2026 13:01:15";
    info.wrapper = "Standalone";
    info.host = "Unknown";
    info.exe = "Tesk";
    info.logEnabled = false;
    info.logFile = "/home/u/.config/MOLV Tesk/logs/tesk.log";
    info.logWritable = false;

    EXPECT_EQ (tesk::sessionRecordText (info),
               "13 Dec 2026 7:08:09pm\n"
               "build:      Aug  1 2026 13:01:15\n"
               "wrapper:    Standalone\n"
               "host:       Unknown\n"
               "exe:        Tesk\n"
               "logEnabled: no\n"
               "logFile:    /home/u/.config/MOLV Tesk/logs/tesk.log\n"
               "logWritable:no\n");
    // The header is two lines: the version with the wrapper in brackets, then host and exe on one
    // line.
    EXPECT_EQ (tesk::sessionHeaderLines (info, "1.2.1"),
               juce::StringArray ("==== session start: Tesk v1.2.1 (Standalone) ====",
                                  "host: Unknown | exe: Tesk"));
}

// An ordinary file stands where the log's parent folder should be, so the log cannot be created.
// The record must then say logWritable:no, and the lines must go to the fallback file.
TEST (Processor, LogWritableReportsTheLogFileItself)
{
    auto blocker = tesk::test::makeTempFolder().getChildFile ("file");
    blocker.replaceWithText ("x");
    tesk::test::ScopedEnv env ("TESK_LOG_FILE", blocker.getChildFile ("tesk.log").getFullPathName());

    TeskProcessor processor;
    EXPECT_TRUE (tesk::userFolder().getChildFile ("last-session.txt").loadFileAsString().contains ("logWritable:no\r\n"));

    // The lines went to the fallback, and its header names the file they are in.
    const auto fallback = tesk::fallbackLogFile();
    // The fallback's own header must name the fallback's path, not the log file that was asked
    // for.
    EXPECT_TRUE (fallback.loadFileAsString().contains ("] log file: " + fallback.getFullPathName() + "\r\n"))
        << fallback.loadFileAsString();
}

// There is a single program: any index, even a negative one, is named Tesk, and both
// setCurrentProgram and changeProgramName leave the current program and its name unchanged.
TEST (Processor, FixedAnswers)
{
    TeskProcessor processor;

    EXPECT_EQ (processor.getName(), "Tesk");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    for (int index : { -5, 0, 3 })
        EXPECT_EQ (processor.getProgramName (index), "Tesk");

    processor.setCurrentProgram (4);
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Tesk");

    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
}

// The environment asks for 100 slots, but both the field and the settings report 16, so the value
// is capped when the processor is built.
TEST (Processor, SettingsComeFromTheEnvironmentAtConstruction)
{
    tesk::test::ScopedEnv slots ("TESK_MAX_SLOTS", juce::String ("100"));
    TeskProcessor processor;
    EXPECT_EQ (processor.maxSlots, 16);
    EXPECT_EQ (processor.getSettings().maxSlots, 16);
}

// The count rises and falls with each construction and destruction, including nested lifetimes,
// and is zero outside any processor.
TEST (Processor, LiveInstancesAreCounted)
{
    EXPECT_EQ (TeskProcessor::getLiveProcessorCount(), 0);
    {
        TeskProcessor a;
        {
            TeskProcessor b;
            EXPECT_EQ (TeskProcessor::getLiveProcessorCount(), 2);
        }
        EXPECT_EQ (TeskProcessor::getLiveProcessorCount(), 1);
    }
    EXPECT_EQ (TeskProcessor::getLiveProcessorCount(), 0);
}

// The first job keeps using the processor for 200 ms after isShuttingDown turns true. Destruction
// must therefore wait for that job to finish, or the job would touch a freed processor. The second
// job is still queued at shut-down and is dropped, so it never resets finished.
TEST (Processor, ShutDownWaitsForTheRunningJob)
{
    std::atomic<bool> sawShutDown { false }, finished { false };
    juce::WaitableEvent started;

    {
        auto processor = std::make_unique<TeskProcessor>();
        auto* p = processor.get();

        // The job holds a raw pointer, which is only valid because reset waits for the running
        // job.
        p->postJob ([p, &started, &sawShutDown, &finished]
        {
            started.signal();
            while (! p->isShuttingDown())
                juce::Thread::sleep (1);

            sawShutDown = true;
            juce::Thread::sleep (200);      // still using the processor after the flag turned
            (void) p->getSlotCount();
            finished = true;
        });
        p->postJob ([&finished] { finished = false; });     // never runs: dropped at shut-down

        // Waiting for the start signal makes sure the first job is running, not merely queued,
        // when reset begins; a queued job would be dropped like the second.
        ASSERT_TRUE (started.wait (5000));
        processor.reset();
    }

    EXPECT_TRUE (sawShutDown.load());
    EXPECT_TRUE (finished.load());
}

//==============================================================================
TEST (ChainViews, EmptyChainStillCarriesItsHeader)
{
    // With no slots, the view still carries the expanded id, the notice and structure version 1.
    TeskProcessor processor;
    Access::setExpanded (processor, 7);
    Access::setNotice (processor, "The tesk is full - 8 slots is the limit.");

    const auto view = processor.getTeskView();
    EXPECT_TRUE (view.slots.empty());
    EXPECT_EQ (view.expandedSlotId, 7);
    EXPECT_EQ (view.structureVersion, 1);
    EXPECT_EQ (view.notice, "The tesk is full - 8 slots is the limit.");
}

// trimDb is 20 log10 of the trim, so 2 gives 6.0206 and 0.5 gives -6.0206. Zero, negative and NaN
// trims, and 0.00001 (exactly -100 dB), all read as the -100 floor. Slope indexes 0, 1 and 2 map
// to 6, 12 and 24 dB, and the out-of-range 7 reads as 24.
TEST (ChainViews, SlotViewTable)
{
    TeskProcessor processor;

    struct Case { float trim; int slope; float trimDb; int slopeDb; };
    const Case cases[] = {
        { 1.0f,        2, 0.0f,    24 },
        { 2.0f,        1, 6.0206f, 12 },
        { 0.5f,        0, -6.0206f, 6 },
        { 0.0f,        7, -100.0f, 24 },
        { 0.00001f,    2, -100.0f, 24 },
        { -1.0f,       2, -100.0f, 24 },
        { std::nanf (""), 2, -100.0f, 24 },
    };

    int id = 1;
    for (auto& c : cases)
    {
        // Ids start at 1 and follow row order, which the check on s.id relies on.
        auto& slot = Access::addSlot (processor, id++, Phase::ready, "Name", "Maker", "Fx|Delay");
        slot.trim = c.trim;
        slot.slope = c.slope;
    }

    // Solo band 4 is set on slot 2 only, and every other slot must report band 0.
    Access::setSolo (processor, 2, 4);
    const auto view = processor.getTeskView();
    ASSERT_EQ (view.slots.size(), std::size (cases));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& s = view.slots[i];
        EXPECT_NEAR (s.trimDb, cases[i].trimDb, 0.001f) << "row " << i;
        EXPECT_EQ (s.slopeDb, cases[i].slopeDb) << "row " << i;
        EXPECT_EQ (s.soloBand, s.id == 2 ? 4 : 0) << "row " << i;
        EXPECT_EQ (s.id, (int) i + 1);
        EXPECT_EQ (s.phase, (int) Phase::ready);
        EXPECT_EQ (s.name, "Name");
        EXPECT_EQ (s.maker, "Maker");
        EXPECT_EQ (s.category, "Fx|Delay");
        EXPECT_FALSE (s.hasInstance);
    }
}

// Slot 3 is ready but has no instance, so it finds nothing, just like id 0 and the unknown id 9.
TEST (ChainViews, LookupsByIdFindNothingForZeroOrUnknown)
{
    TeskProcessor processor;
    Access::addSlot (processor, 3, Phase::ready);
    Access::addSlot (processor, 5, Phase::empty);

    EXPECT_EQ (processor.getSlotCount(), 2);
    EXPECT_EQ (processor.getPluginForEditor (0), nullptr);
    EXPECT_EQ (processor.getPluginForEditor (3), nullptr);
    EXPECT_EQ (processor.getPluginForEditor (9), nullptr);
}

// Busy means at least one slot is rolling or loading. Empty, ready and error slots, or no slots at
// all, leave it false.
TEST (ChainViews, BusyWhileAnySlotRollsOrLoads)
{
    const std::pair<std::vector<Phase>, bool> cases[] = {
        { {}, false },
        { { Phase::empty, Phase::ready, Phase::error }, false },
        { { Phase::ready, Phase::rolling }, true },
        { { Phase::loading }, true },
    };

    for (auto& [phases, busy] : cases)
    {
        TeskProcessor processor;
        int id = 1;
        for (auto phase : phases)
            Access::addSlot (processor, id++, phase);

        EXPECT_EQ (processor.isTeskBusy(), busy);
    }
}

// Only ready slots count. Makers are trimmed and lowercased, duplicates are merged, and an empty
// maker is left out, so "Acme " and "acme" become one entry. Families follow slot order.
TEST (ChainViews, ContentsListReadySlotsOnly)
{
    TeskProcessor processor;
    Access::addSlot (processor, 1, Phase::ready,   "Hall", "Acme ",  "Fx|Reverb");
    Access::addSlot (processor, 2, Phase::ready,   "Room", "acme",   "Fx|Reverb");
    Access::addSlot (processor, 3, Phase::ready,   "Echo", "",       "Fx|Delay");
    Access::addSlot (processor, 4, Phase::rolling, "Old",  "Rolling Co", "Fx");
    Access::addSlot (processor, 5, Phase::loading, "Old",  "Loading Co", "Fx");
    Access::addSlot (processor, 6, Phase::error,   "Old",  "Broken Co",  "Fx");
    Access::addSlot (processor, 7, Phase::empty,   "Old",  "Empty Co",   "Fx");
    Access::addSlot (processor, 8, Phase::ready,   "Amp",  "Other",  "Fx|Distortion");

    const auto all = processor.currentTeskContents (0);
    EXPECT_EQ (all.makers, juce::StringArray ("acme", "other"));
    const std::vector<tesk::roll::Family> expected {
        tesk::roll::familyOf ("Hall", "Fx|Reverb"), tesk::roll::familyOf ("Room", "Fx|Reverb"),
        tesk::roll::familyOf ("Echo", "Fx|Delay"), tesk::roll::familyOf ("Amp", "Fx|Distortion") };
    EXPECT_EQ (all.families, expected);

    // The argument is a slot id to leave out: without slot 8, Other disappears and three families
    // remain.
    const auto withoutEight = processor.currentTeskContents (8);
    EXPECT_EQ (withoutEight.makers, juce::StringArray ("acme"));
    EXPECT_EQ (withoutEight.families.size(), 3u);
}
