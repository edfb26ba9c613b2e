// Tesk as a person uses it: the standalone application on a dummy JACK device, its window
// showing its page (served by a test server), every command given through the page's own controls.

#include "AppUnderTest.h"

using namespace tesk::test;

namespace
{
// Builds a CSS selector for one control inside a slot's element, matched by the slot's data-id.
// The quotes come out as backslash-quote because the selector is spliced into a JSON string in
// act(). For example, id 3 and "bypass" give .slot[data-id=\"3\"] .bypass, which JSON parsing
// turns back into .slot[data-id="3"] .bypass.
juce::String slotSelector (const juce::var& slot, const char* control)
{
    return ".slot[data-id=\\\"" + slot["id"].toString() + "\\\"] ." + control;
}

// True only when the report has a slots array of exactly count entries, each in phase "ready". A
// report without state or slots gives false, so the waits built on it keep polling.
bool allReady (const juce::var& r, int count)
{
    const auto* slots = r["state"]["slots"].getArray();
    if (slots == nullptr || slots->size() != count)
        return false;
    for (auto& s : *slots)
        if (s["phase"].toString() != "ready")
            return false;
    return true;
}
}

// Each step waits on the page's report or the log before the next one, because later selectors and
// checks use the ids and positions that earlier steps left behind.
TEST_F (AppUnderTest, EveryCommandOfThePageTakesEffect)
{
    // startApp asserts inside a helper, which returns only from that helper; this stops the test
    // too when it does.
    ASSERT_NO_FATAL_FAILURE (startApp());

    // First contact: the page gets the state inside Tesk, and the first slot is rolled.
    ASSERT_TRUE (waitForPage ([] (auto& r) { return (bool) r["native"] && allReady (r, 1); }, 60000))
        << juce::JSON::toString (report()) << logText();
    // The page is loaded from the served address with a "?v=" query appended, as the log records
    // it.
    EXPECT_TRUE (logText().contains ("editor: loading " + server->address ("/index.html") + "?v="));
    // server->address("") is the bare origin, compared with window.location.origin as reported by
    // the page.
    EXPECT_EQ (report()["origin"].toString(), server->address (""));
    const auto first = slotAt (report(), 0);
    // The plug-in folder holds only the two zoo bundles, so the first roll must pick one of them.
    EXPECT_TRUE (juce::StringArray ({ "Zoo Gain", "Zoo Delay" }).contains (first["name"].toString())) << slotsOf (report());

    // Roll a new slot: it is added, becomes the expanded one and is filled.
    act (R"([{"selector":"#roll-new","click":true}])");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return allReady (r, 2); }, 60000)) << slotsOf (report());
    const auto second = slotAt (report(), 1);
    // "expanded" holds a slot id, not an index.
    EXPECT_EQ ((int) report()["state"]["expanded"], (int) second["id"]);

    // Bypass, move, bands, solo, expand.
    act ("[{\"selector\":\"" + slotSelector (first, "bypass") + "\",\"checked\":true}]");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return (bool) slotAt (r, 0)["bypassed"]; })) << slotsOf (report());
    EXPECT_TRUE (logText().contains ("tesk: slot " + first["id"].toString() + " bypassed"));

    // Moving the second slot up puts it at index 0 and the first slot at index 1. This is why the
    // band and solo checks below read slotAt (r, 1).
    act ("[{\"selector\":\"" + slotSelector (second, "up") + "\",\"click\":true}]");
    ASSERT_TRUE (waitForPage ([&] (auto& r) { return (int) slotAt (r, 0)["id"] == (int) second["id"]; })) << slotsOf (report());
    EXPECT_TRUE (logText().contains ("tesk: moved slot " + second["id"].toString() + " earlier"));

    // Five actions are queued in one batch; answerDriver hands all pending actions to the page in
    // a single reply, together with the apply-bands click.
    act ("[{\"selector\":\"" + slotSelector (first, "band-mid") + "\",\"checked\":false},"
         " {\"selector\":\"" + slotSelector (first, "lo") + "\",\"value\":\"150\"},"
         " {\"selector\":\"" + slotSelector (first, "hi") + "\",\"value\":\"3000\"},"
         " {\"selector\":\"" + slotSelector (first, "slope") + "\",\"value\":\"12\"},"
         " {\"selector\":\"" + slotSelector (first, "apply-bands") + "\",\"click\":true}]");
    ASSERT_TRUE (waitForPage ([] (auto& r) { auto s = slotAt (r, 1); return (int) s["bands"] == 5 && (int) s["slope"] == 12; }))
        << juce::JSON::toString (slotAt (report(), 1));
    // The logged values must match the lo, hi and slope values set above.
    EXPECT_TRUE (logText().contains ("tesk: slot " + first["id"].toString() + " is on low high (150 / 3000 Hz, 12 dB)")) << logText();

    act ("[{\"selector\":\"" + slotSelector (first, "solo") + "\",\"value\":\"2\"}]");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return (int) slotAt (r, 1)["solo"] == 2; }));

    act ("[{\"selector\":\"" + slotSelector (first, "expand") + "\",\"click\":true}]");
    // Captures by reference because the lambda needs first's id.
    ASSERT_TRUE (waitForPage ([&] (auto& r) { return (int) r["state"]["expanded"] == (int) first["id"]; }));

    // The level match: off, on, measured again.
    act (R"([{"selector":"#match-on","checked":false}])");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return ! (bool) r["state"]["match"]["on"]; }));
    // Switching on and recalibrating share one batch, so only the last effect is waited for. The
    // earlier off and on switches are then checked in the log.
    act (R"([{"selector":"#match-on","checked":true}, {"selector":"#recalibrate","click":true}])");
    ASSERT_TRUE (waitForLog ("match: measuring the chain again on request"));
    EXPECT_TRUE (logText().contains ("match: switched off"));
    EXPECT_TRUE (logText().contains ("match: switched on"));

    // The plug-in list, a pick from it, and a pick from a list that is no longer current.
    act (R"([{"selector":"#list","click":true}])");
    // Two entries, one for each zoo bundle in the only scanned folder.
    ASSERT_TRUE (waitForPage ([] (auto& r) { return r["plugins"]["entries"].size() == 2; }, 60000)) << juce::JSON::toString (report());
    const auto plugins = report()["plugins"];
    act (R"([{"selector":"#plugin-list li:first-child .pick","click":true}])");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return allReady (r, 3); }, 60000)) << slotsOf (report());
    // The pick adds a third slot holding the first list entry.
    EXPECT_EQ (slotAt (report(), 2)["name"].toString(), plugins["entries"][0]["name"].toString());

    // Any version other than the current one is stale. For example, a current version of 4 gives
    // 11, and the log must read "list version 11 is not the current 4".
    const auto stale = (int) plugins["version"] + 7;
    act ("[{\"queue\":{\"type\":\"pick\",\"slot\":0,\"index\":0,\"listVersion\":" + juce::String (stale) + "}}]");
    ASSERT_TRUE (waitForLog ("pick: ignored - list version " + juce::String (stale) + " is not the current "
                             + plugins["version"].toString()));

    // The preset names are pushed once asked for.
    act (R"([{"selector":"#presets-show","click":true}])");
    // The names array appears in the report only after the page asks for it.
    ASSERT_TRUE (waitForPage ([] (auto& r) { return r["presets"]["names"].isArray(); }));

    // Scan folders: the standard folders off and on, a rescan, the only folder removed.
    act (R"([{"selector":"#use-standard","checked":true}])");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return (bool) r["state"]["scan"]["useStandard"]; }));
    act (R"([{"selector":"#rescan","click":true}])");
    ASSERT_TRUE (waitForLog ("scan: re-walking the folders on request"));
    act (R"([{"selector":"#use-standard","checked":false}])");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return ! (bool) r["state"]["scan"]["useStandard"]; }));
    act (R"([{"selector":"#extra-folders .remove-folder","click":true}])");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return r["state"]["scan"]["extra"].size() == 0; })) << juce::JSON::toString (report());
    ASSERT_TRUE (waitForPage ([] (auto& r) { return (int) r["state"]["list"]["count"] == 0; }));

    // Remove: the slot goes, with its plug-in.
    const auto removed = slotAt (report(), 0);
    act ("[{\"selector\":\"" + slotSelector (removed, "remove") + "\",\"click\":true}]");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return r["state"]["slots"].size() == 2; }));
    // The removal log line quotes the slot's plug-in name.
    EXPECT_TRUE (logText().contains ("tesk: removed slot " + removed["id"].toString() + " (\"" + removed["name"].toString() + "\")"));

    // A look at the window as a person sees it.
    const auto shots = juce::File (TESK_BINARY_DIR).getChildFile ("screenshots");
    shots.createDirectory();
    const auto shot = shots.getChildFile ("editor-window.png");
    shot.deleteFile();
    juce::ChildProcess import;
    // Captures the whole virtual display with the import tool.
    ASSERT_TRUE (import.start (juce::StringArray { "import", "-window", "root", shot.getFullPathName() }, 0));
    import.waitForProcessToFinish (20000);
    // The wait's result is not checked here; a capture that failed or timed out shows up as a
    // missing or tiny file.
    EXPECT_TRUE (shot.getSize() > 10000) << shot.getFullPathName();
}

TEST_F (AppUnderTest, APageOfAnotherOriginGetsNoStateAndGivesNoCommands)
{
    // A second PageServer listens on its own port, so its page has another origin. The page sends
    // its reports to the main server's driver address.
    PageServer foreign ({ { "/evil.html", foreignPage (server->address ("")) } });
    ASSERT_NO_FATAL_FAILURE (startApp());

    ASSERT_TRUE (waitForPage ([] (auto& r) { return allReady (r, 1); }, 60000)) << logText();

    // Follow a link away from Tesk's page.
    act ("[{\"go\":\"" + foreign.address ("/evil.html") + "\"}]");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return (bool) r["foreign"]; })) << juce::JSON::toString (report());
    // The foreign page repeats its commands every 100 ms, so these two seconds give it many tries.
    runMessageLoopFor (2000);

    const auto r = report();
    EXPECT_TRUE ((bool) r["foreign"]);
    EXPECT_FALSE ((bool) r["gotState"]);
    EXPECT_FALSE ((bool) r["native"]);

    const auto log = logText();
    // indexOf equals lastIndexOf only when the marker occurs at most once, which here is the first
    // slot's own roll.
    EXPECT_EQ (log.indexOf ("---- roll"), log.lastIndexOf ("---- roll")) << log;      // only the first slot's roll
    EXPECT_FALSE (log.contains ("match: switched off"));

    // The refusal is named in the log, once.
    const auto refusal = "editor: the page shown is of " + foreign.address ("") + ", not " + server->address ("")
                       + " - it gets no state and sends no commands";
    EXPECT_TRUE (log.contains (refusal)) << log;
    // The refusal is logged once even though the foreign page keeps sending.
    EXPECT_EQ (log.indexOf (refusal), log.lastIndexOf (refusal)) << log;
}

TEST_F (AppUnderTest, ChainPresetsAreSavedLoadedAndDeletedFromThePage)
{
    ASSERT_NO_FATAL_FAILURE (startApp());
    ASSERT_TRUE (waitForPage ([] (auto& r) { return allReady (r, 1); }, 60000)) << logText();

    // The name is typed and Save is clicked in one batch.
    act (R"([{"selector":"#preset-name","value":"My chain"}, {"selector":"#save-preset","click":true}])");
    ASSERT_TRUE (waitForPage ([] (auto& r) { auto& names = r["presets"]["names"]; return names.size() > 0 && names[0].toString() == "My chain"; })) << juce::JSON::toString (report());
    // A saved preset is stored as a .teskchain file under the user folder's presets folder.
    EXPECT_TRUE (userFolder().getChildFile ("presets/My chain.teskchain").existsAsFile());
    EXPECT_EQ ((int) report()["state"]["presets"]["count"], 1);

    act (R"([{"selector":"#preset-list li:first-child .load","click":true}])");
    ASSERT_TRUE (waitForLog ("preset: loading My chain"));
    ASSERT_TRUE (waitForPage ([] (auto& r) { return allReady (r, 1); }, 60000)) << slotsOf (report());

    // Deleting asks first, on the page: kept, then deleted; no browser dialog is ever opened.
    const auto preset = userFolder().getChildFile ("presets/My chain.teskchain");
    // Delete opens a confirmation on the page itself; Keep answers it and leaves the file in
    // place.
    act (R"([{"selector":"#preset-list li:first-child .delete","click":true}, {"selector":"#preset-list li:first-child .keep","click":true}])");
    // Nothing should happen, so there is no condition to wait for; a fixed second is allowed
    // instead.
    runMessageLoopFor (1000);
    EXPECT_TRUE (preset.existsAsFile());
    EXPECT_FALSE (logText().contains ("preset: deleted"));

    act (R"([{"selector":"#preset-list li:first-child .delete","click":true}, {"selector":"#preset-list li:first-child .confirm-delete","click":true}])");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return r["presets"]["names"].size() == 0; })) << juce::JSON::toString (report());
    EXPECT_TRUE (logText().contains ("preset: deleted My chain"));
    EXPECT_FALSE (preset.existsAsFile());
    // A "missing" string in the report names a control the page could not find.
    EXPECT_FALSE (report().getProperty ("missing", {}).isString()) << "a control was not found: " << report()["missing"].toString();
    // The page counts browser dialogs; none may have been opened.
    EXPECT_EQ ((int) report()["dialogs"], 0);
}
