// The expanded slot's own plug-in editor as a person sees it: on the virtual display, over the
// page, in the box the page keeps for it at the editor's own size below the slot's controls,
// which it never covers; gone when the slot is collapsed.

#include "AppUnderTest.h"

#include <juce_graphics/juce_graphics.h>

using namespace tesk::test;

namespace
{
// The fill of the zoo's editor windows, and the generic editor's background (JUCE's default
// look), as 0xRRGGBB.
constexpr juce::uint32 zooEditorColour = 0xd01f8c;
constexpr juce::uint32 genericEditorColour = 0x323e44;

// What the test paints a landmark on the page with, to find the page on the screen.
constexpr juce::uint32 landmarkColour = 0x00ff00;

/** The whole virtual display, as `import` saw it. */
class Screen
{
public:
    static Screen capture (const juce::File& file)
    {
        file.deleteFile();
        juce::ChildProcess import;

        if (import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }, 0))
            import.waitForProcessToFinish (20000);

        return Screen (juce::ImageFileFormat::loadFrom (file));
    }

    bool isValid() const    { return image.isValid(); }

    /** The smallest rectangle holding every pixel of the colour; empty when there is none. */
    juce::Rectangle<int> boundsOf (juce::uint32 rgb) const
    {
        int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

        forEachPixel (image.getBounds(), [&] (int x, int y, juce::uint32 p)
        {
            if (p == rgb)
            {
                left = std::min (left, x);  right = std::max (right, x);
                top = std::min (top, y);    bottom = std::max (bottom, y);
            }
        });

        return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
    }

    int count (juce::uint32 rgb, juce::Rectangle<int> area) const
    {
        int n = 0;
        forEachPixel (area, [&] (int, int, juce::uint32 p) { n += p == rgb ? 1 : 0; });
        return n;
    }

    juce::uint32 at (int x, int y) const    { return image.getPixelAt (x, y).getARGB() & 0xffffffu; }

private:
    explicit Screen (juce::Image i) : image (std::move (i)) {}

    template <typename Fn>
    void forEachPixel (juce::Rectangle<int> area, Fn&& fn) const
    {
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                fn (x, y, at (x, y));
    }

    juce::Image image;
};

juce::Rectangle<int> rectOf (const juce::var& r)
{
    return { (int) r["x"], (int) r["y"], (int) r["width"], (int) r["height"] };
}

juce::String slotSelector (const juce::String& id, const char* control)
{
    return ".slot[data-id=\\\"" + id + "\\\"] ." + control;
}

/** The expanded slot's editor as the page sees it: "hasEditor edW x edH". */
juce::String editorInState (const juce::var& r)
{
    for (auto& s : *r["state"]["slots"].getArray())
        if ((int) s["id"] == (int) r["state"]["expanded"])
            return juce::String ((bool) s["hasEditor"] ? "shown " : "none ") + s["edW"].toString() + "x" + s["edH"].toString();

    return "no slot expanded";
}
}

/** Where the hosted editor is on the screen, in the page's coordinates, next to what the page
    reported at that moment. A landmark on the page, painted, tells where the page is on the
    screen. */
struct EditorOnPage
{
    juce::Rectangle<int> editor, slotRect;
    juce::var controls;
    int windowHeight = 0;
};

class HostedEditorApp : public AppUnderTest
{
protected:
    /** Looks until the editor is on the screen at the expected size where the page's
        rectangle is, or the time is up; the last look is returned either way. */
    EditorOnPage lookAtEditor (const juce::String& shotName, juce::uint32 colour, int width, int height)
    {
        paintLandmark();
        const auto shot = screenshots().getChildFile (shotName);
        EditorOnPage seen;

        runMessageLoopUntil ([&]
        {
            const auto r = report();
            const auto screen = Screen::capture (shot);
            const auto landmark = screen.isValid() ? screen.boundsOf (landmarkColour) : juce::Rectangle<int>();
            const auto onScreen = screen.isValid() ? screen.boundsOf (colour) : juce::Rectangle<int>();

            if (landmark.isEmpty() || ! r["landmark"].isObject() || ! r["slotRect"].isObject())
                return false;

            const auto offset = landmark.getPosition() - rectOf (r["landmark"]).getPosition();
            seen = { onScreen - offset, rectOf (r["slotRect"]), r["controls"], (int) r["windowHeight"] };
            return seen.editor.getWidth() == width && seen.editor.getHeight() == height
                && std::abs (seen.editor.getX() - seen.slotRect.getX()) <= 1 && std::abs (seen.editor.getY() - seen.slotRect.getY()) <= 1;
        }, 30000);

        return seen;
    }

    /** The editor sits in the page's rectangle at its own size, covers none of the slot's
        controls, and Collapse is in the window. */
    void expectClearOfTheControls (const EditorOnPage& seen, int width, int height, const juce::String& shotName)
    {
        SCOPED_TRACE (shotName.toStdString() + " (" + screenshots().getChildFile (shotName).getFullPathName().toStdString() + ")");
        EXPECT_EQ (seen.editor.getWidth(), width) << seen.editor.toString();
        EXPECT_EQ (seen.editor.getHeight(), height) << seen.editor.toString();
        EXPECT_NEAR (seen.editor.getX(), seen.slotRect.getX(), 1) << seen.editor.toString() << " vs " << seen.slotRect.toString();
        EXPECT_NEAR (seen.editor.getY(), seen.slotRect.getY(), 1) << seen.editor.toString() << " vs " << seen.slotRect.toString();

        ASSERT_TRUE (seen.controls.isArray() && seen.controls.size() > 10) << juce::JSON::toString (seen.controls);
        bool collapseSeen = false;

        for (auto& control : *seen.controls.getArray())
        {
            const auto area = rectOf (control);
            EXPECT_FALSE (seen.editor.intersects (area)) << control["name"].toString() << " at " << area.toString()
                                                           << " is under the editor at " << seen.editor.toString();

            if (control["name"].toString() == "expand")
            {
                collapseSeen = true;
                EXPECT_TRUE (area.getY() >= 0 && area.getBottom() <= seen.windowHeight) << "Collapse is out of the window: " << area.toString();
            }
        }

        EXPECT_TRUE (collapseSeen);
    }

    /** The expanded slot's name, painted: in sight wherever the page is scrolled to. */
    void paintLandmark()
    {
        act (R"([{"selector":".slot.expanded .name","style":"background:#00ff00;color:#00ff00","landmark":true}])");
    }

    static juce::File screenshots()
    {
        const auto shots = juce::File (TESK_BINARY_DIR).getChildFile ("screenshots");
        shots.createDirectory();
        return shots;
    }
};


TEST_F (HostedEditorApp, TheExpandedSlotsOwnEditorTakesItsOwnSizeBelowTheSlotsControls)
{
    copyZooBundles ({ "Zoo Misfit" }, pluginFolder);
    extraEnvironment.set ("TESK_PLUGIN_FILTER", "Zoo Gain");
    extraEnvironment.set ("ZOO_MISFIT_EDITOR_WIDTH", "800");
    extraEnvironment.set ("ZOO_MISFIT_EDITOR_HEIGHT", "430");
    ASSERT_NO_FATAL_FAILURE (startApp());

    // The first slot is rolled, expanded and ready, with Zoo Gain's fixed 420 x 260 editor.
    ASSERT_TRUE (waitForPage ([] (auto& r) { return r["state"]["slots"].size() == 1 && editorInState (r) == "shown 420x260"
                                                  && r["slotRect"].isObject() && (int) r["slotRect"]["height"] == 260; }, 60000))
        << juce::JSON::toString (report()) << logText();
    const auto gainId = slotAt (report(), 0)["id"].toString();

    const auto gain = lookAtEditor ("hosted-editor.png", zooEditorColour, 420, 260);
    expectClearOfTheControls (gain, 420, 260, "hosted-editor.png");
    const auto controlsHeight = (int) report()["slotRect"]["y"] - (int) report()["slotBoxes"][0]["y"];

    // Collapsed, the slot shows where a new slot's editor box will start; the chain is pushed
    // down so that it starts 60 px above the window's bottom.
    act ("[{\"selector\":\"" + slotSelector (gainId, "expand") + "\",\"click\":true}]");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return (int) r["state"]["expanded"] == 0; })) << juce::JSON::toString (report());
    EXPECT_TRUE (runMessageLoopUntil ([&]
    {
        return Screen::capture (screenshots().getChildFile ("hosted-editor-collapsed.png")).boundsOf (zooEditorColour).isEmpty();
    }, 10000)) << "the editor stayed on the screen after its slot was collapsed";

    runMessageLoopFor (300);
    const auto collapsed = rectOf (report()["slotBoxes"][0]);
    const auto push = (int) report()["windowHeight"] - 60 - (collapsed.getBottom() + 6 + controlsHeight);
    ASSERT_GT (push, 0) << juce::JSON::toString (report());
    act ("[{\"selector\":\"#match-bar\",\"style\":\"margin-top:" + juce::String (push) + "px\"}, {\"selector\":\"#list\",\"click\":true}]");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return r["plugins"]["entries"].size() == 3; }, 60000)) << juce::JSON::toString (report());

    const auto plugins = report()["plugins"];
    const auto indexOf = [&] (const char* name)
    {
        for (int i = 0; i < plugins["entries"].size(); ++i)
            if (plugins["entries"][i]["name"].toString() == name)
                return i;
        return -1;
    };
    const auto pick = [&] (const juce::String& slot, const char* name)
    {
        act ("[{\"queue\":{\"type\":\"pick\",\"slot\":" + slot + ",\"index\":" + juce::String (indexOf (name))
             + ",\"listVersion\":" + plugins["version"].toString() + "}}]");
    };

    // Zoo Delay, which has no editor of its own, picked into a new slot there: the generic
    // editor, which its host may resize, keeps the size it was made with. The page scrolls;
    // the editor is not fitted to what is left of the window below the box.
    pick ("0", "Zoo Delay");
    ASSERT_TRUE (waitForPage ([&] (auto& r) { return r["state"]["slots"].size() == 2 && r["state"]["expanded"].toString() != gainId
                                                   && editorInState (r).startsWith ("shown ") && editorInState (r) != "shown 0x0"
                                                   && r["slotRect"].isObject(); }, 60000))
        << juce::JSON::toString (report()) << logText();
    const auto delayId = report()["state"]["expanded"].toString();
    EXPECT_NEAR ((int) report()["slotRect"]["y"], (int) report()["windowHeight"] - 60, 30) << juce::JSON::toString (report()["slotRect"]);

    const auto made = logText().fromFirstOccurrenceOf ("editor: create ok slot " + delayId + " ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    runMessageLoopFor (1500);
    EXPECT_EQ (editorInState (report()), "shown " + made) << logText();
    EXPECT_FALSE (logText().contains ("asked to fit")) << logText();

    // Scrolled to, the generic editor, painted by JUCE, shows whole in its box above the page.
    act (R"([{"selector":".slot.expanded","scrollIntoView":true}])");
    const auto genericShot = screenshots().getChildFile ("hosted-generic-editor.png");
    int genericPixels = 0, boxPixels = 0;

    runMessageLoopUntil ([&]
    {
        paintLandmark();
        const auto r = report();
        const auto screen = Screen::capture (genericShot);
        const auto landmark = screen.isValid() ? screen.boundsOf (landmarkColour) : juce::Rectangle<int>();

        if (landmark.isEmpty() || ! r["slotRect"].isObject() || ! r["landmark"].isObject())
            return false;

        const auto box = rectOf (r["slotRect"]) + (landmark.getPosition() - rectOf (r["landmark"]).getPosition());
        boxPixels = box.getWidth() * box.getHeight();
        genericPixels = screen.count (genericEditorColour, box);
        return genericPixels > boxPixels * 3 / 4 && screen.boundsOf (zooEditorColour).isEmpty();
    }, 30000);

    // Most of it is its background; the page's old pixels would show where it is not painted.
    EXPECT_GT (genericPixels, boxPixels * 3 / 4) << "the generic editor does not fill its box: " << genericShot.getFullPathName();

    // Zoo Misfit, with an editor of 800 x 430, picked into the same slot: scrolled to, it shows
    // whole, below its slot's controls.
    pick (delayId, "Zoo Misfit");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return editorInState (r) == "shown 800x430" && r["slotRect"].isObject()
                                                  && (int) r["slotRect"]["height"] == 430; }, 60000))
        << juce::JSON::toString (report()) << logText();
    act (R"([{"selector":".slot.expanded","scrollIntoView":true}])");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return (int) r["scrollY"] > 0 && r["slotRect"].isObject()
                                                  && (int) r["slotRect"]["y"] + 430 < (int) r["windowHeight"]; }))
        << juce::JSON::toString (report());
    const auto misfit = lookAtEditor ("hosted-editor-large.png", zooEditorColour, 800, 430);
    expectClearOfTheControls (misfit, 800, 430, "hosted-editor-large.png");
}
