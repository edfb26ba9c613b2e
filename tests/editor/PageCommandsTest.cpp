// Page commands carried out on a real processor, and the scan-folder chooser's answer.

#include "catalogue/ScanFolders.h"
#include "editor/PageCommandDispatch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tesk::editor;
using namespace tesk::test;

namespace
{
// Records each hook call as a short tag, in call order. A check can then compare the joined list
// with exactly one tag and prove that the command reached that hook and no other.
struct RecordingHooks final : PageCommandHooks
{
    void wantPluginList() override      { calls.add ("list"); }
    void wantPresetList() override      { calls.add ("presets"); }
    void forwardSpaceToHost() override  { calls.add ("space"); }
    void chooseScanFolder() override    { calls.add ("chooser"); }

    // Cleared before each table row. Otherwise tags from earlier rows would pile up, and the
    // "exactly one tag" checks would fail.
    juce::StringArray calls;
};

// Joins the slot ids in chain order with commas, so three fresh slots read "1,2,3". The order
// matters: the move and remove checks compare whole strings such as "2,1,3".
juce::String idsOf (const TeskProcessor& p)
{
    juce::StringArray ids;
    for (auto& s : p.getTeskView().slots)
        ids.add (juce::String (s.id));
    return ids.joinIntoString (",");
}

// Finds a slot by id, not by position, because remove and move shift positions. It throws when no
// slot has the id, so a check on a missing slot fails the test instead of reading the wrong slot.
const TeskProcessor::SlotView& slotWithId (const TeskProcessor::TeskView& view, int id)
{
    for (auto& s : view.slots)
        if (s.id == id)
            return s;
    throw std::runtime_error ("no such slot");
}

// Every test here starts with no standard scan folders and a processor that holds three empty
// slots, ids 1 to 3.
class PageCommands : public ::testing::Test
{
protected:
    PageCommands()
    {
        // Empties the standard folder list before the processor is made. The folder checks then
        // see only the extra folders the tests set.
        tesk::scan::setStandardScanFoldersForTesting ({});
        // The processor is held in an optional so the table tests can destroy it and build a fresh
        // one for each row.
        processor.emplace();
        for (int i = 0; i < 3; ++i)
            processor->addSlot();       // empty slots 1, 2 and 3
    }

    /** Runs the page's command (JSON) and says what it did wrong, if anything. */
    void run (const juce::String& json)
    {
        // Wraps the single command in a "cmds" array, the reply shape parsePageReply reads.
        const auto reply = parsePageReply ("{\"cmds\":[" + json + "]}");
        // A fatal assertion here returns only from this helper, not from the calling test. The
        // JSON is streamed so the failing row can be identified.
        ASSERT_TRUE (reply.has_value() && reply->commands.size() == 1) << json;
        runPageCommand (reply->commands.front(), *processor, hooks);
    }

    // The first table test deletes this capture's file before each row, so its log checks see only
    // lines written for that row.
    LogCapture log;
    std::optional<TeskProcessor> processor;
    RecordingHooks hooks;
};
}

// Each row runs one command on a fresh processor holding slots 1, 2 and 3 and the extra folders
// /opt/fx and /srv/vst. Its check returns an empty string when the outcome is right, or text
// describing what it saw.
TEST_F (PageCommands, EachCommandReachesItsOperation)
{
    using Check = std::function<juce::String (TeskProcessor&, RecordingHooks&, const LogCapture&)>;
    // Returns an empty string on success, so EXPECT_EQ against an empty string prints the failure
    // text only when a check fails.
    const auto expect = [] (bool ok, juce::String what) { return ok ? juce::String() : what; };

    struct Row { const char* json; Check check; };
    const Row rows[] = {
        { R"({"type":"roll","slot":0})", [&] (auto& p, auto&, auto&) {
              // Rolling slot 0 asks for a new slot. It gets the next id, 4, at the end of the
              // chain, and becomes the expanded slot.
              return expect (idsOf (p) == "1,2,3,4" && p.getTeskView().expandedSlotId == 4, "new slot 4, expanded: " + idsOf (p)); } },
        { R"({"type":"pick","slot":0,"index":0,"listVersion":99})", [&] (auto& p, auto&, auto& l) {
              // A pick whose listVersion (99) differs from the current list version (0) is ignored
              // with a log line, and the chain stays 1,2,3.
              return expect (l.contains ("pick: ignored - list version 99 is not the current 0") && idsOf (p) == "1,2,3", l.text()); } },
        { R"({"type":"remove","slot":2})", [&] (auto& p, auto&, auto& l) {
              return expect (idsOf (p) == "1,3" && l.contains ("tesk: removed slot 2"), idsOf (p)); } },
        { R"({"type":"move","slot":1,"dir":5})", [&] (auto& p, auto&, auto&) {
              // A dir of 5 still moves slot 1 by only one place, giving "2,1,3" rather than
              // sending it to the end.
              return expect (idsOf (p) == "2,1,3", idsOf (p)); } },
        { R"({"type":"bypass","slot":2,"on":true})", [&] (auto& p, auto&, auto&) {
              return expect (slotWithId (p.getTeskView(), 2).bypassed, "not bypassed"); } },
        { R"({"type":"bands","slot":1,"lo":120,"hi":3000,"mask":5,"slope":12})", [&] (auto& p, auto&, auto&) {
              const auto s = slotWithId (p.getTeskView(), 1);
              // The command's mask (5) shows up as the slot's bands value, and lo/hi arrive as the
              // crossovers xlo/xhi unchanged because they are inside the usable range.
              return expect (s.bands == 5 && s.slopeDb == 12 && s.xlo == 120.0f && s.xhi == 3000.0f, "bands " + juce::String (s.bands)); } },
        { R"({"type":"solo","slot":3,"band":2})", [&] (auto& p, auto&, auto&) {
              return expect (slotWithId (p.getTeskView(), 3).soloBand == 2, "no solo"); } },
        { R"({"type":"expand","slot":3})", [&] (auto& p, auto&, auto&) {
              return expect (p.getTeskView().expandedSlotId == 3, "not expanded"); } },
        { R"({"type":"match","on":false})", [&] (auto& p, auto&, auto& l) {
              // Switching match off is checked both in the match state and in the log.
              return expect (! p.getMatchInfo().on && l.contains ("match: switched off"), "still on"); } },
        { R"({"type":"recalibrate"})", [&] (auto&, auto&, auto& l) {
              return expect (l.contains ("match: measuring the chain again on request"), l.text()); } },
        { R"({"type":"list"})", [&] (auto&, auto& h, auto&) {
              return expect (h.calls.joinIntoString (",") == "list", h.calls.joinIntoString (",")); } },
        { R"({"type":"presets"})", [&] (auto&, auto& h, auto&) {
              return expect (h.calls.joinIntoString (",") == "presets", h.calls.joinIntoString (",")); } },
        { R"({"type":"hostSpace"})", [&] (auto&, auto& h, auto&) {
              return expect (h.calls.joinIntoString (",") == "space", h.calls.joinIntoString (",")); } },
        { R"({"type":"addScanFolder"})", [&] (auto&, auto& h, auto&) {
              // addScanFolder only opens the chooser through the hook. The folder list changes
              // later, when addChosenScanFolder gets the answer.
              return expect (h.calls.joinIntoString (",") == "chooser", h.calls.joinIntoString (",")); } },
        { R"({"type":"removeScanFolder","path":"/OPT/FX"})", [&] (auto& p, auto&, auto&) {
              const auto f = p.getScanFolders();
              // The path "/OPT/FX" removes "/opt/fx", so removal ignores case, and useStandard
              // stays true.
              return expect (f.extra.joinIntoString ("|") == "/srv/vst" && f.useStandard, f.extra.joinIntoString ("|")); } },
        { R"({"type":"removeScanFolder","path":"/not/there"})", [&] (auto& p, auto&, auto& l) {
              const auto f = p.getScanFolders();
              // Removing a path that is not listed leaves the list as it was but still sets it
              // again. The "scan: folders set" line then appears twice: once from the row's own
              // setup and once from the command. Differing first and last positions prove there
              // are at least two.
              return expect (f.extra.joinIntoString ("|") == "/opt/fx|/srv/vst"
                             && l.text().indexOf ("scan: folders set") != l.text().lastIndexOf ("scan: folders set"),
                             "the unchanged list is set again: " + l.text()); } },
        { R"({"type":"useStandardFolders","on":false})", [&] (auto& p, auto&, auto&) {
              const auto f = p.getScanFolders();
              // Turning the standard folders off leaves the extra folders in place.
              return expect (! f.useStandard && f.extra.joinIntoString ("|") == "/opt/fx|/srv/vst", "still on"); } },
        { R"({"type":"rescan"})", [&] (auto&, auto&, auto& l) {
              return expect (l.contains ("scan: re-walking the folders on request"), l.text()); } },
    };

    for (const auto& row : rows)
    {
        // Destroys the previous row's processor before making a new one, so every row starts from
        // the same chain and folder list.
        processor.reset();
        hooks.calls.clear();
        log.file().deleteFile();
        processor.emplace();
        for (int i = 0; i < 3; ++i)
            processor->addSlot();
        // Setting the folders here writes one "scan: folders set" log line, which the row removing
        // an unlisted path counts on.
        processor->setScanFolders ({ "/opt/fx", "/srv/vst" }, true);

        run (row.json);
        EXPECT_EQ (row.check (*processor, hooks, log), juce::String()) << row.json;
    }
}

TEST_F (PageCommands, AChosenFolderIsAddedOnceAndAnythingElseChangesNothing)
{
    const auto folder = makeTempFolder ("Effects");
    const auto file = folder.getChildFile ("not-a-folder.txt");
    // A plain file inside the temp folder, used to show that only a directory is accepted as a
    // scan folder.
    file.replaceWithText ("x");

    const auto extra = [&] { return processor->getScanFolders().extra.joinIntoString ("|"); };
    // Counts log lines that start with "scan: folders set", i.e. how many times the folder list
    // was set.
    const auto setCount = [&]
    {
        int n = 0;
        for (auto& line : log.messages())
            n += line.startsWith ("scan: folders set") ? 1 : 0;
        return n;
    };

    // With the standard folders emptied by the fixture, the first chosen directory becomes the
    // only extra folder.
    addChosenScanFolder (*processor, folder);
    EXPECT_EQ (extra(), folder.getFullPathName());

    const auto before = setCount();
    addChosenScanFolder (*processor, folder);            // already there: set again, unchanged
    // A file, an empty File and a directory that does not exist each leave the list alone and
    // write no "folders set" line.
    addChosenScanFolder (*processor, file);
    addChosenScanFolder (*processor, juce::File());
    addChosenScanFolder (*processor, folder.getChildFile ("missing"));
    EXPECT_EQ (extra(), folder.getFullPathName());
    EXPECT_EQ (setCount(), before + 1);        // only the directory sets the folders again

    // Adding compares without case and keeps the spelling already stored. "/opt/fx" against the
    // stored "/Opt/Fx" leaves just "/Opt/Fx".
    EXPECT_EQ (withScanFolderAdded ({ "/Opt/Fx" }, "/opt/fx").joinIntoString ("|"), "/Opt/Fx");
    EXPECT_EQ (withScanFolderAdded ({ "/a" }, "/b").joinIntoString ("|"), "/a|/b");
    // Removal drops every case variant. Removing "/b" takes out both "/B" and "/b", leaving
    // "/a|/c".
    EXPECT_EQ (withScanFolderRemoved ({ "/a", "/B", "/b", "/c" }, "/b").joinIntoString ("|"), "/a|/c");
}

TEST_F (PageCommands, ChainPresetsAreSavedListedLoadedAndDeletedFromThePage)
{
    const auto presets = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("MOLV Tesk/presets");

    // The name " My: chain " is stored as "My chain": the colon is dropped and the ends are
    // trimmed. The file name, the processor's preset list and the log line all use that cleaned
    // name.
    run (R"({"type":"savePreset","name":" My: chain "})");
    EXPECT_TRUE (presets.getChildFile ("My chain.teskchain").existsAsFile());
    EXPECT_TRUE (processor->presetNames.contains ("My chain")) << processor->presetNames.joinIntoString ("|");
    EXPECT_TRUE (log.contains ("preset: saved My chain"));

    // Loading is seen here only through its log line.
    run (R"({"type":"loadPreset","name":"My chain"})");
    EXPECT_TRUE (log.contains ("preset: loading My chain"));

    // Deleting removes both the file and the name in the processor's preset list.
    run (R"({"type":"deletePreset","name":"My chain"})");
    EXPECT_FALSE (presets.getChildFile ("My chain.teskchain").existsAsFile());
    EXPECT_FALSE (processor->presetNames.contains ("My chain"));
    EXPECT_TRUE (log.contains ("preset: deleted My chain"));
}

// Each row runs one command on a fresh processor with slots 1 to 3 and slot 2 expanded. The check
// returns an empty string on success.
TEST_F (PageCommands, ValuesTheCommandsGiveAsTheFrameworkConvertsThemAndHeldToTheirRange)
{
    using Check = std::function<juce::String (TeskProcessor&)>;
    const auto expect = [] (bool ok, juce::String what) { return ok ? juce::String() : what; };
    const auto presets = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("MOLV Tesk/presets");

    struct Row { const char* json; Check check; };
    const Row rows[] = {
        { R"({"type":"bypass","slot":2,"on":1})", [&] (auto& p) {
              // The number 1 is taken as true for "on".
              return expect (slotWithId (p.getTeskView(), 2).bypassed, "not bypassed"); } },
        { R"({"type":"match","on":0})", [&] (auto& p) {
              return expect (! p.getMatchInfo().on, "still on"); } },
        { R"({"type":"remove","slot":"3"})", [&] (auto& p) {
              // The text "3" is read as slot 3, so slot 3 is removed.
              return expect (idsOf (p) == "1,2", idsOf (p)); } },
        { R"({"type":"savePreset","name":2024})", [&] (auto&) {
              // A number given as a name becomes its text, so the file is "2024.teskchain".
              return expect (presets.getChildFile ("2024.teskchain").existsAsFile(), "no 2024.teskchain"); } },

        // Crossovers far outside what the splitter can use are held to its range at the
        // processor's rate (44.1 kHz until a host sets one), so the slot shows what is heard.
        { R"({"type":"bands","slot":1,"lo":-1e30,"hi":3.4e38,"mask":5,"slope":12})", [&] (auto& p) {
              const auto s = slotWithId (p.getTeskView(), 1);
              // Worked case: lo -1e30 is raised to 20 Hz, and hi 3.4e38 is lowered to 0.49 × 44100
              // = 21609 Hz. The mask is kept.
              return expect (s.xlo == 20.0f && s.xhi == (float) (0.49 * 44100.0) && s.bands == 5,
                             juce::String (s.xlo) + " / " + juce::String (s.xhi)); } },
        { R"({"type":"bands","slot":1,"lo":5000,"hi":100,"mask":5,"slope":12})", [&] (auto& p) {
              const auto s = slotWithId (p.getTeskView(), 1);
              // When lo (5000) is above hi (100), hi is raised to lo, so both crossovers read
              // 5000.
              return expect (s.xlo == 5000.0f && s.xhi == 5000.0f, juce::String (s.xlo) + " / " + juce::String (s.xhi)); } },

        // Expanding a slot the chain does not hold changes nothing; 0 closes the expanded one.
        { R"({"type":"expand","slot":99})", [&] (auto& p) {
              // Slot 2 was expanded during setup. Id 99 is not in the chain, so slot 2 stays
              // expanded.
              return expect (p.getTeskView().expandedSlotId == 2, juce::String (p.getTeskView().expandedSlotId)); } },
        { R"({"type":"expand","slot":0})", [&] (auto& p) {
              return expect (p.getTeskView().expandedSlotId == 0, juce::String (p.getTeskView().expandedSlotId)); } },
    };

    for (const auto& row : rows)
    {
        processor.reset();
        processor.emplace();
        for (int i = 0; i < 3; ++i)
            processor->addSlot();
        // Expanding slot 2 first lets the expand rows tell "unchanged" (2) apart from "closed"
        // (0).
        processor->setExpandedSlot (2);

        run (row.json);
        EXPECT_EQ (row.check (*processor), juce::String()) << row.json;
    }
}

TEST_F (PageCommands, FoldersBeyondTheWalkCapStayInTheFileWhenThePageEditsTheFolders)
{
    juce::String text;
    juce::StringArray listed;

    // 300 folders, more than the 256 that are walked, so the tail must survive edits even though
    // it is not walked.
    for (int i = 0; i < 300; ++i)
    {
        listed.add ("/opt/plug-ins/" + juce::String (i));
        text << listed[i] << "\n";
    }

    tesk::scan::scanPathsFile().getParentDirectory().createDirectory();
    // Stops the test if the paths file could not be written, because every later check reads it.
    ASSERT_TRUE (tesk::scan::scanPathsFile().replaceWithText (text));

    // The file read as at a start, then edits from the page.
    tesk::scan::replaceScanFolders (tesk::scan::readScanPathsFile (tesk::scan::scanPathsFile()));
    // The processor reports all 300 folders, including the ones past the walk cap.
    EXPECT_EQ (processor->getScanFolders().extra.size(), 300);

    run (R"({"type":"useStandardFolders","on":false})");
    run (R"({"type":"removeScanFolder","path":"/opt/plug-ins/7"})");
    // Mirrors the removal in the expected list: index 7 holds "/opt/plug-ins/7".
    listed.remove (7);

    EXPECT_EQ (processor->getScanFolders().extra, listed);
    const auto stored = tesk::scan::parseScanPaths (tesk::scan::scanPathsFile().loadFileAsString());
    // The file written after the page's edits still holds all 299 remaining folders, including
    // those beyond the first 256, with the standard folders off.
    EXPECT_EQ (stored.folders, listed);
    EXPECT_FALSE (stored.useDefaults);
    // Worked numbers: 299 folders remain, so 299 − 256 = 43 are kept but not walked. Once
    // "/opt/plug-ins/7" is gone, index 256 holds "/opt/plug-ins/257", the first one named.
    EXPECT_TRUE (log.contains ("scan: only the first 256 extra folders are walked - kept but not walked 43: /opt/plug-ins/257 | "))
        << log.text();
}
