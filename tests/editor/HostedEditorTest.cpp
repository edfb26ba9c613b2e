// The expanded slot's own plug-in editor over the page, on a fake web view with fake plug-ins:
// made, kept, replaced and dropped as the chain changes, placed in the page's rectangle,
// fitted to its height limit, and always let go before its plug-in is deleted.

#include "catalogue/ScanFolders.h"
#include "editor/TeskWebEditor.h"
#include "engine/ProcessorTestAccess.h"
#include "support/FakePluginInstance.h"
#include "support/FakeWebView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tesk::test;
using Access = TeskProcessorTestAccess;

namespace
{
struct EditorSpec
{
    bool own = true;                // the plug-in reports an editor of its own
    bool failsToCreate = false;     // ...but gives none when asked
    int width = 420, height = 260;
    bool resizable = false;
};

class FakeEditor final : public juce::AudioProcessorEditor
{
public:
    FakeEditor (juce::AudioProcessor& p, const EditorSpec& spec) : juce::AudioProcessorEditor (p)
    {
        setResizable (spec.resizable, false);
        setSize (spec.width, spec.height);
    }

    void paint (juce::Graphics& g) override     { g.fillAll (juce::Colours::green); }
};

/** A plug-in with the editor the test asks for, which notes whether its editor still existed
    when it was deleted. */
class EditorPlugin final : public FakePluginInstance
{
public:
    EditorPlugin (const juce::String& n, EditorSpec s, bool* editorAliveAtDeletion = nullptr)
        : FakePluginInstance (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                               .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (n), spec (s), aliveAtDeletion (editorAliveAtDeletion)
    {
    }

    ~EditorPlugin() override
    {
        if (aliveAtDeletion != nullptr)
            *aliveAtDeletion = getActiveEditor() != nullptr;
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override   { d.name = name; d.pluginFormatName = "Fake"; }
    const juce::String getName() const override                              { return name; }
    bool hasEditor() const override                                          { return spec.own; }
    bool acceptsMidi() const override                                        { return false; }
    bool producesMidi() const override                                       { return false; }

    juce::AudioProcessorEditor* createEditor() override
    {
        return spec.own && ! spec.failsToCreate ? new FakeEditor (*this, spec) : nullptr;
    }

    void prepareToPlay (double, int) override                              {}
    void releaseResources() override                                       {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlock;

private:
    juce::String name;
    EditorSpec spec;
    bool* aliveAtDeletion;
};

/** The processor with its real editor on a fake web view. */
class ProcessorWithPageEditor final : public TeskProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override
    {
        return new TeskWebEditor (*this, std::make_unique<FakeWebView>());
    }
};

class HostedEditor : public ::testing::Test
{
protected:
    HostedEditor()
    {
        tesk::scan::setStandardScanFoldersForTesting ({});
    }

    ~HostedEditor() override
    {
        editor.reset();
    }

    int install (const juce::String& name, EditorSpec spec = {}, bool* editorAliveAtDeletion = nullptr)
    {
        return Access::install (processor, std::make_unique<EditorPlugin> (name, spec, editorAliveAtDeletion));
    }

    /** Opens the editor as the host would, so the processor knows it as its active editor. */
    void open()
    {
        editor.reset (dynamic_cast<TeskWebEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void reply (const juce::String& json)   { editor->handleBridgePayload (json); }

    static juce::String expand (int slot, const juce::String& rect = "null")
    {
        return "{\"cmds\":[{\"type\":\"expand\",\"slot\":" + juce::String (slot) + "}],\"slot\":" + rect + "}";
    }

    /** The page's view of one slot's hosted editor: "hasEditor edW x edH". */
    juce::String pageSees (int slotId) const
    {
        const auto state = editor->teskStateForPage();

        for (auto& s : *state["slots"].getArray())
            if ((int) s["id"] == slotId)
                return juce::String ((bool) s["hasEditor"] ? "shown " : "none ") + s["edW"].toString() + "x" + s["edH"].toString();

        return "no slot";
    }

    int countLines (const juce::String& start) const
    {
        int n = 0;
        for (auto& m : log.messages())
            n += m.startsWith (start) ? 1 : 0;
        return n;
    }

    void flushChangeMessages()     { runMessageLoopFor (50); }

    LogCapture log;
    ProcessorWithPageEditor processor;
    std::unique_ptr<TeskWebEditor> editor;
};
}

TEST_F (HostedEditor, FollowsTheExpandedSlotAndKeepsAnUnchangedOne)
{
    const auto alpha = install ("Alpha", { true, false, 420, 260 });
    const auto beta = install ("Beta", { true, false, 300, 200 });
    open();
    flushChangeMessages();
    EXPECT_EQ (editor->getHostedEditor(), nullptr);     // nothing expanded

    // Expanding a ready slot shows its editor at once, from the reported rectangle's corner.
    reply (expand (alpha, R"({"x":10,"y":20,"width":400,"height":200,"maxH":0})"));
    auto* shown = editor->getHostedEditor();
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (editor->getHostedEditorBounds(), juce::Rectangle<int> (10, 20, 420, 260));
    EXPECT_EQ (pageSees (alpha), "shown 420x260");
    EXPECT_EQ (pageSees (beta), "none 0x0");
    EXPECT_TRUE (log.messages().contains ("editor: create begin slot " + juce::String (alpha) + " \"Alpha\" (hasEditor=1)")) << log.text();
    EXPECT_TRUE (log.messages().contains ("editor: create ok slot " + juce::String (alpha) + " 420x260"));

    // Change messages and replies that leave the slot and its serial alone keep the editor.
    processor.sendChangeMessage();
    flushChangeMessages();
    reply (expand (alpha));
    reply (R"({"cmds":[{"type":"nothing we know"}],"slot":{"x":10,"y":20,"width":400,"height":200,"maxH":0}})");
    EXPECT_EQ (editor->getHostedEditor(), shown);
    EXPECT_EQ (countLines ("editor: create ok slot "), 1);

    // Another slot's editor replaces it at once, in the rectangle reported for the old one.
    reply (expand (beta));
    ASSERT_NE (editor->getHostedEditor(), nullptr);
    EXPECT_EQ (editor->getHostedEditorBounds(), juce::Rectangle<int> (10, 20, 300, 200));
    EXPECT_EQ (pageSees (alpha), "none 0x0");
    EXPECT_EQ (pageSees (beta), "shown 300x200");

    // A rectangle without an area is not taken; a new one is.
    reply (R"({"slot":{"x":500,"y":500,"width":0,"height":90,"maxH":0}})");
    EXPECT_EQ (editor->getHostedEditorBounds(), juce::Rectangle<int> (10, 20, 300, 200));
    reply (R"({"slot":{"x":100,"y":100,"width":300,"height":300,"maxH":0}})");
    EXPECT_EQ (editor->getHostedEditorBounds(), juce::Rectangle<int> (100, 100, 300, 200));

    // Rolling drops the editor and the rectangle; ready again, it shows at the top-left corner
    // until the page reports where it goes.
    processor.setSlotPhase (beta, TeskProcessor::SlotPhase::rolling, {});
    flushChangeMessages();
    EXPECT_EQ (editor->getHostedEditor(), nullptr);
    EXPECT_EQ (pageSees (beta), "none 0x0");
    processor.setSlotPhase (beta, TeskProcessor::SlotPhase::ready, {});
    flushChangeMessages();
    ASSERT_NE (editor->getHostedEditor(), nullptr);
    EXPECT_EQ (editor->getHostedEditorBounds(), juce::Rectangle<int> (0, 0, 300, 200));

    // Collapsing drops it.
    reply (expand (0));
    EXPECT_EQ (editor->getHostedEditor(), nullptr);
}

TEST_F (HostedEditor, AnEditorOpenedOnAReadySlotShowsItsPlugInsEditorAndLetsGoBeforeItIsReplaced)
{
    bool oldEditorAliveAtDeletion = true, newEditorAliveAtDeletion = true;
    const auto id = install ("Old", {}, &oldEditorAliveAtDeletion);

    // An editor opened on an expanded ready slot shows its plug-in's editor at once.
    processor.setExpandedSlot (id);
    open();
    ASSERT_NE (editor->getHostedEditor(), nullptr);

    // A release for another slot changes nothing.
    editor->releaseHostedEditorFor (id + 1);
    ASSERT_NE (editor->getHostedEditor(), nullptr);

    juce::PluginDescription description;
    description.name = "New";
    processor.installIntoSlot (id, std::make_unique<EditorPlugin> ("New", EditorSpec { true, false, 200, 100 }, &newEditorAliveAtDeletion),
                               description, {}, true, Access::generation (processor, id));

    EXPECT_FALSE (oldEditorAliveAtDeletion) << "the old plug-in was deleted while its editor was shown";
    EXPECT_EQ (editor->getHostedEditor(), nullptr);

    // The installation's change message brings the new plug-in's editor, placed anew.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->getHostedEditor() != nullptr; }, 5000));
    EXPECT_TRUE (log.messages().contains ("editor: create begin slot " + juce::String (id) + " \"New\" (hasEditor=1)"));
    EXPECT_EQ (editor->getHostedEditorBounds(), juce::Rectangle<int> (0, 0, 200, 100));

    // Removing the slot lets go of the editor before the plug-in goes too.
    processor.removeSlot (id);
    EXPECT_FALSE (newEditorAliveAtDeletion);
    EXPECT_EQ (editor->getHostedEditor(), nullptr);
}

TEST_F (HostedEditor, APlugInWithoutAUsableEditorGetsTheGenericOneAndNoSizeGetsADefault)
{
    struct Row { const char* what; EditorSpec spec; const char* begin; const char* created; bool generic; int w, h; };
    const Row rows[] = {
        { "no editor of its own",     { false, false, 0, 0 },     "(hasEditor=0)", nullptr, true,  0,   0   },
        { "fails to make its editor", { true,  true,  0, 0 },     "(hasEditor=1)", nullptr, true,  0,   0   },
        { "an editor without a size", { true,  false, 0, 0 },     "(hasEditor=1)", " 0x0",  false, 760, 480 },
        { "a sized editor",           { true,  false, 333, 222 }, "(hasEditor=1)", " 333x222", false, 333, 222 },
    };

    std::vector<int> ids;
    for (auto& row : rows)
        ids.push_back (install (row.what, row.spec));

    open();

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        const auto id = juce::String (ids[i]);
        reply (expand (ids[i]));
        auto* hosted = editor->getHostedEditor();
        ASSERT_NE (hosted, nullptr) << row.what;

        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (hosted) != nullptr, row.generic) << row.what;
        EXPECT_TRUE (log.messages().contains ("editor: create begin slot " + id + " \"" + row.what + "\" " + row.begin)) << log.text();

        if (row.created != nullptr)
        {
            EXPECT_TRUE (log.messages().contains ("editor: create ok slot " + id + row.created)) << log.text();
            EXPECT_EQ (pageSees (ids[i]), "shown " + juce::String (row.w) + "x" + juce::String (row.h)) << row.what;
            EXPECT_EQ (hosted->getBounds(), juce::Rectangle<int> (row.w, row.h)) << row.what;
        }
    }
}

TEST_F (HostedEditor, AResizableEditorIsFittedToThePageAndItsOwnResizesAreRecorded)
{
    const auto resizable = install ("Stretchy", { true, false, 900, 600, true });
    const auto fixed = install ("Rigid", { true, false, 900, 600, false });
    open();

    const auto rect = [] (int maxH) { return R"({"x":10,"y":20,"width":400,"height":200,"maxH":)" + juce::String (maxH) + "}"; };

    reply (expand (resizable, rect (0)));
    EXPECT_EQ (pageSees (resizable), "shown 900x600");

    // Fitted from where it is, in proportion; the next reply with the same rectangle leaves
    // it where it is.
    const auto before = editor->getHostedEditorBounds().getPosition();
    reply ("{\"slot\":" + rect (400) + "}");
    EXPECT_EQ (editor->getHostedEditorBounds(), juce::Rectangle<int> (before.x, before.y, 600, 400));
    EXPECT_EQ (pageSees (resizable), "shown 600x400");

    // An area-less rectangle still fits it, never below 120 px.
    reply (R"({"slot":{"x":0,"y":0,"width":0,"height":0,"maxH":50}})");
    EXPECT_EQ (pageSees (resizable), "shown 180x120");

    // The editor resizing itself is recorded, and it stays where it is.
    const auto at = editor->getHostedEditorBounds().getPosition();
    editor->getHostedEditor()->setSize (250, 140);
    EXPECT_EQ (pageSees (resizable), "shown 250x140");
    EXPECT_EQ (editor->getHostedEditorBounds(), juce::Rectangle<int> (at.x, at.y, 250, 140));

    // A fixed editor keeps its size.
    reply (expand (fixed, rect (400)));
    EXPECT_EQ (pageSees (fixed), "shown 900x600");
}

TEST_F (HostedEditor, TheSpaceKeyGoesToAHostOnlyAndAtMostOncePerGuardTime)
{
    const auto spaceLines = [this] { return countLines ("editor: space"); };
    const juce::String threeSpaces = R"({"cmds":[{"type":"hostSpace"},{"type":"hostSpace"},{"type":"hostSpace"}]})";

    // Inside a host (a test's processor has no standalone wrapper): one attempt, logged.
    open();
    reply (threeSpaces);
    EXPECT_EQ (spaceLines(), 1) << log.text();
    editor.reset();

    // In the standalone application: nothing, and no log line.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    ProcessorWithPageEditor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (standalone.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    std::unique_ptr<TeskWebEditor> standaloneEditor (dynamic_cast<TeskWebEditor*> (standalone.createEditorIfNeeded()));
    standaloneEditor->handleBridgePayload (threeSpaces);
    EXPECT_EQ (spaceLines(), 1) << log.text();
}
