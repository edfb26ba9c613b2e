// The scripts the editor runs in its page, run in a real JavaScript engine against pages
// that lack parts of the bridge, misbehave, live at another origin, or get hostile names.

#include "NodeScript.h"
#include "editor/BridgeScripts.h"
#include "editor/PageReply.h"
#include "editor/PageState.h"

#include <gtest/gtest.h>

using namespace tesk::editor;
using tesk::test::runInNode;

namespace
{
// Every script below is built for this origin. A page whose window.location.origin differs from
// it, even by scheme or port, must be refused.
const juce::String origin = "http://127.0.0.1:8000";

// A snapshot with one ready slot named "Zoo Gain" and a cap of 1420 by 815 goes through
// pageStateFor. This gives the state the push script carries, and the full page records that name.
juce::var smallState()
{
    PageSnapshot s;
    TeskProcessor::SlotView slot;
    slot.id = 1;
    slot.phase = (int) TeskProcessor::SlotPhase::ready;
    slot.name = "Zoo Gain";
    s.chain.slots.push_back (slot);
    s.cap = { 1420, 815 };
    return pageStateFor (s);
}

// A page with the whole bridge, which records what it was given.
const char* fullPage = R"JS(
window.Tesk = {
  applyState: function (s) { window.probe.applied = (window.probe.applied || 0) + 1; window.probe.name = s.slots[0].name;
                              window.probe.queueWhenApplied = window.TESK_cmdQueue.length; },
  getSlotRect: function () { return { x: 10, y: 20, width: 300, height: 200, maxH: 400 }; },
  getContentSize: function () { return { width: 900, height: 700 }; },
  setPluginList: function (v, list) { window.probe.listVersion = v; window.probe.list = list; },
  setPresetList: function (v, names) { window.probe.presetVersion = v; window.probe.presets = names; }
};
window.TESK_cmdQueue = [{ type: 'roll', slot: 0 }, { type: 'bypass', slot: 1, on: true }, { type: 'recalibrate' }];
)JS";

// Runs after the script under test and copies the bridge globals, plus whatever is left of the
// command queue, into window.probe. The tests read window.probe back as out["page"].
const char* recordGlobals = "window.probe.native = window.TESK_native; window.probe.hostTransport = window.TESK_hostTransport;"
                            "window.probe.queueAfter = window.TESK_cmdQueue;";
}

// Each row runs the same state push against a page variant, then checks a fragment of the page's
// record and the reply. A throwing or missing applyState, or a missing Tesk object, still hands
// back all three queued commands. A throwing getSlotRect drops both rectangles. Any other origin
// gets no reply at all.
TEST (BridgeScripts, StatePushAgainstPageVariants)
{
    const auto script = statePushScript (origin, false, smallState());

    struct Row
    {
        const char* name;
        juce::String page;
        int commands;                 // in the reply; -1: no reply at all
        bool rectangles;
        const char* probe;            // a fragment of what the page recorded
    };

    // "queueWhenApplied":3 shows that applyState runs while the queue is still full. An empty
    // queueAfter shows the queue is taken and cleared even when applyState throws.
    const Row rows[] = {
        { "whole bridge",        fullPage, 3, true,  "\"applied\":1,\"name\":\"Zoo Gain\",\"queueWhenApplied\":3" },
        { "no Tesk",             "window.TESK_cmdQueue = [{type:'roll'},{type:'list'},{type:'presets'}];", 3, false, "\"native\":true,\"hostTransport\":false" },
        { "applyState throws",   juce::String (fullPage) + "window.Tesk.applyState = function () { throw new Error('x'); };", 3, true, "\"queueAfter\":[]" },
        { "no applyState",       juce::String (fullPage) + "delete window.Tesk.applyState;", 3, true, "\"native\":true" },
        { "queue missing",       juce::String (fullPage) + "delete window.TESK_cmdQueue;", 0, true, "\"queueAfter\":[]" },
        { "getSlotRect throws",  juce::String (fullPage) + "window.Tesk.getSlotRect = function () { throw 1; };", 3, false, "\"applied\":1" },
        { "another origin",      juce::String (fullPage) + "window.location = { origin: 'https://evil.example' };", -1, false,
                                 "\"queueAfter\":[{\"type\":\"roll\",\"slot\":0}" },
        { "same host, other port", juce::String (fullPage) + "window.location = { origin: 'http://127.0.0.1:8001' };", -1, false, "\"queueAfter\":[{" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // runInNode gives back error for a script failure, result for the script's value, and page
        // as the JSON of window.probe.
        const auto out = runInNode (script, row.page, recordGlobals);
        ASSERT_TRUE (out["error"].isVoid()) << out["error"].toString();
        const auto page = out["page"].toString();
        EXPECT_TRUE (page.contains (row.probe)) << page;

        if (row.commands < 0)
        {
            // A foreign page gets no state, no globals, and keeps its queue; the editor learns
            // its origin alone.
            const auto refused = out["result"]["refusedOrigin"].toString();
            // refusedOrigin must be exactly the origin text the row's page set, which is checked
            // against the row's own source.
            EXPECT_TRUE (refused.isNotEmpty() && row.page.contains ("origin: '" + refused + "'")) << juce::JSON::toString (out["result"]);
            EXPECT_FALSE (page.contains ("\"applied\"")) << page;
            EXPECT_FALSE (page.contains ("\"native\":true")) << page;
            continue;
        }

        // A delivered result is reply text, which parsePageReply must accept.
        const auto reply = parsePageReply (out["result"].toString());
        ASSERT_TRUE (reply.has_value()) << out["result"].toString();
        EXPECT_EQ ((int) reply->commands.size(), row.commands);
        EXPECT_EQ (reply->slot.has_value(), row.rectangles);
        EXPECT_EQ (reply->content.has_value(), row.rectangles);
    }
}

// Each row swaps in a JSON.stringify that restores the real one on its first call and returns the
// row's raw text. Text holding a NUL or an unpaired surrogate must set refusedReply. A proper
// surrogate pair is accepted, and its one command is parsed.
TEST (BridgeScripts, AReplyTheWebViewWouldCutShortIsRefusedWhole)
{
    // The web view hands a string over up to its first NUL or lone surrogate; a page's own
    // JSON.stringify (here for the reply alone) can give either raw.
    struct Row { const char* name; const char* text; bool refused; };
    const Row rows[] = {
        { "a NUL",                   "'{\"cmds\":[{\"type\":\"savePreset\",\"name\":\"a\\u0000\"}]}'", true },
        { "a lone high surrogate",   "'{\"cmds\":[],\"x\":\"\\ud800\"}'",  true },
        { "a lone low surrogate",    "'{\"cmds\":[],\"x\":\"a\\udc00\"}'", true },
        { "a pair (one character)",  "'{\"cmds\":[{\"type\":\"roll\"}],\"x\":\"\\ud83c\\udfb8\"}'", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto out = runInNode (statePushScript (origin, false, smallState()),
                                    juce::String (fullPage) + "var real = JSON.stringify;"
                                    "JSON.stringify = function () { JSON.stringify = real; return " + row.text + "; };");
        ASSERT_TRUE (out["error"].isVoid()) << out["error"].toString();
        EXPECT_EQ ((bool) out["result"]["refusedReply"], row.refused) << juce::JSON::toString (out);

        if (! row.refused)
            EXPECT_EQ (parsePageReply (out["result"].toString())->commands.size(), 1u);
    }
}

TEST (BridgeScripts, TheHostTransportFlagFollowsTheWrapper)
{
    for (bool host : { false, true })
    {
        // The second argument of statePushScript decides the window.TESK_hostTransport value that
        // recordGlobals copies into the record.
        const auto out = runInNode (statePushScript (origin, host, smallState()), fullPage, recordGlobals);
        EXPECT_TRUE (out["page"].toString().contains (juce::String ("\"hostTransport\":") + (host ? "true" : "false")));
    }
}

// Each hostile string is used as a slot name and message, an extra scan folder, a plugin's name,
// maker and tag, and a preset name; the first is also the notice. Every string must arrive as
// identical text, and none of the embedded window.p=1 assignments may run.
TEST (BridgeScripts, HostileNamesArriveAsTheirTextAndNeverRun)
{
    const juce::String hostile[] = {
        "\"]);window.p=1;//",
        "'); window.p=1; ('",
        "back\\slash\\",
        "\\\"quoted\\\"",
        "</script><script>window.p=1</script>",
        "*/window.p=1;/*",
        "${window.p=1}",
        juce::CharPointer_UTF8 ("line\xe2\x80\xa8separator\xe2\x80\xa9paragraph"),
        juce::CharPointer_UTF8 ("emoji \xf0\x9f\x98\x80 and \xc3\xa9"),
        "control \n\r\t\b\f\a\x01 end",
    };

    juce::Array<juce::var> names, entries;
    PageSnapshot snapshot;

    for (auto& name : hostile)
    {
        names.add (name);
        // The DynamicObject is handed to a juce::var, which holds it by reference count, so it is
        // not deleted here.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", name);
        entry->setProperty ("maker", name);
        entry->setProperty ("tag", name);
        entries.add (entry);

        TeskProcessor::SlotView slot;
        // The name was already added, so slot ids run from 1 up to the number of names.
        slot.id = (int) names.size();
        slot.name = name;
        slot.message = name;
        snapshot.chain.slots.push_back (slot);
        snapshot.scan.extra.add (name);
    }
    // The page receives the chain notice as s.message, which the recorder stores as notice.
    snapshot.chain.notice = hostile[0];

    const char* recorder = R"JS(
window.Tesk = {
  applyState: function (s) { window.probe.slots = s.slots.map(function (x) { return x.name; });
                             window.probe.messages = s.slots.map(function (x) { return x.message; });
                             window.probe.notice = s.message; window.probe.folders = s.scan.extra; },
  getSlotRect: function () { return null; }, getContentSize: function () { return null; },
  setPluginList: function (v, list) { window.probe.plugins = list.map(function (x) { return x.name; }); },
  setPresetList: function (v, names) { window.probe.presets = names; }
};)JS";

    // The three scripts are joined with ";" and run as one in the same page, so each must stand as
    // a complete statement.
    const auto script = statePushScript (origin, false, pageStateFor (snapshot)) + ";"
                      + pluginListScript (origin, 3, entries) + ";"
                      + presetListScript (origin, 4, names);
    // typeof gives "undefined" only if no injected assignment ever ran in the page.
    const auto out = runInNode (script, recorder, "window.probe.p = typeof window.p;");
    ASSERT_TRUE (out["error"].isVoid()) << out["error"].toString();

    const auto page = juce::JSON::parse (out["page"].toString());
    EXPECT_EQ (page["p"].toString(), "undefined");

    // Each recorded list must match the names in count, in order and in text.
    for (auto* key : { "slots", "messages", "folders", "plugins", "presets" })
    {
        const auto* got = page[key].getArray();
        ASSERT_NE (got, nullptr) << key;
        ASSERT_EQ (got->size(), names.size()) << key;

        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ ((*got)[i].toString(), names[i].toString()) << key << " " << i;
    }

    EXPECT_EQ (page["notice"].toString(), hostile[0]);
}

// The lists reach only the exact origin. A page with no location set is delivered, while the text
// "null" and the same host under https both record nothing. A Tesk object without the list
// operations must not make the script fail.
TEST (BridgeScripts, ListPushesGoOnlyToThePageOfTheOrigin)
{
    juce::Array<juce::var> names { "a", "b" };

    struct Row { const char* location; bool delivered; };
    const Row rows[] = {
        { "",                                                    true },
        { "window.location = { origin: 'null' };",               false },
        { "window.location = { origin: 'https://127.0.0.1:8000' };", false },
    };

    for (const auto& row : rows)
    {
        const auto out = runInNode (presetListScript (origin, 7, names) + ";" + pluginListScript (origin, 8, names),
                                    juce::String (fullPage) + row.location);
        const auto page = out["page"].toString();
        EXPECT_EQ (page.contains ("\"presetVersion\":7,\"presets\":[\"a\",\"b\"]"), row.delivered) << page;
        EXPECT_EQ (page.contains ("\"listVersion\":8"), row.delivered) << page;
    }

    // A page without the operations is left alone.
    const auto out = runInNode (presetListScript (origin, 7, names), "window.Tesk = {};");
    EXPECT_TRUE (out["error"].isVoid());
}

// A push script built with an empty origin gives every page the result "(undefined)": no reply,
// whatever the page's location looks like, including an empty or absent origin.
TEST (BridgeScripts, AnAddressWithoutAnOriginGivesNoPageTheBridge)
{
    for (auto* location : { "", "window.location = { origin: 'null' };", "window.location = { origin: '' };", "window.location = {};" })
    {
        const auto out = runInNode (statePushScript ({}, false, smallState()), juce::String (fullPage) + location);
        EXPECT_EQ (out["result"].toString(), "(undefined)") << location;
    }
}
