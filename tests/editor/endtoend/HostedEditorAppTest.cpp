// The expanded slot's own plug-in editor as a person sees it: on the virtual display, over the
// page, inside the rectangle the page keeps for it; gone when the slot is collapsed.

#include "AppUnderTest.h"

#include <juce_graphics/juce_graphics.h>

using namespace tesk::test;

namespace
{
// The fill of the zoo's editor windows, and the generic editor's background (JUCE's default
// look), as 0xRRGGBB.
constexpr juce::uint32 zooEditorColour = 0xd01f8c;
constexpr juce::uint32 genericEditorColour = 0x323e44;

// What the test paints the page's rectangle for the hosted editor with.
constexpr juce::uint32 slotAreaColour = 0x00ff00;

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

juce::String hex (juce::uint32 rgb)     { return "#" + juce::String::toHexString ((int) rgb).paddedLeft ('0', 6); }
}

TEST_F (AppUnderTest, TheExpandedSlotsOwnEditorIsShownOverThePageInItsRectangle)
{
    extraEnvironment.set ("TESK_PLUGIN_FILTER", "Zoo Gain");
    ASSERT_NO_FATAL_FAILURE (startApp());

    // The first slot is rolled, expanded and ready; its editor is made.
    ASSERT_TRUE (waitForPage ([] (auto& r)
    {
        if (r["state"]["slots"].size() != 1)
            return false;

        auto s = r["state"]["slots"][0];
        return s["phase"].toString() == "ready" && (int) r["state"]["expanded"] == (int) s["id"] && r["slotRect"].isObject();
    }, 60000)) << juce::JSON::toString (report()) << logText();

    const auto slot = report()["state"]["slots"][0];
    const auto id = slot["id"].toString();
    ASSERT_TRUE (waitForLog ("editor: create ok slot " + id + " 420x260")) << logText();
    act (R"([{"selector":".slot.expanded .editor-area","style":"background:#00ff00"}])");

    const auto shots = juce::File (TESK_BINARY_DIR).getChildFile ("screenshots");
    shots.createDirectory();
    const auto shot = shots.getChildFile ("hosted-editor.png");

    // The page is painted and the editor shown asynchronously: look until both are there.
    std::optional<Screen> screen;
    juce::Rectangle<int> area, editor;

    runMessageLoopUntil ([&]
    {
        screen = Screen::capture (shot);
        area = screen->isValid() ? screen->boundsOf (slotAreaColour) : juce::Rectangle<int>();
        editor = screen->isValid() ? screen->boundsOf (zooEditorColour) : juce::Rectangle<int>();
        return ! area.isEmpty() && ! editor.isEmpty();
    }, 30000);

    ASSERT_TRUE (screen->isValid()) << shot.getFullPathName();
    ASSERT_FALSE (area.isEmpty()) << "the page's rectangle is not on the screen: " << shot.getFullPathName();
    ASSERT_FALSE (editor.isEmpty()) << "the plug-in's editor is not on the screen: " << shot.getFullPathName();

    // The green area is the page's rectangle (less its border), and the editor is centred on
    // it at its own size, 420 x 260, reaching beyond the 160 px tall rectangle above and below.
    const auto rect = report()["slotRect"];
    EXPECT_NEAR (area.getWidth(), (int) rect["width"], 3) << area.toString() << " vs " << juce::JSON::toString (rect);
    EXPECT_NEAR (area.getHeight(), (int) rect["height"], 3) << area.toString() << " vs " << juce::JSON::toString (rect);
    EXPECT_EQ (editor.getWidth(), 420) << editor.toString();
    EXPECT_EQ (editor.getHeight(), 260) << editor.toString();
    EXPECT_NEAR (editor.getCentreX(), area.getCentreX(), 2) << editor.toString() << " in " << area.toString();
    EXPECT_NEAR (editor.getCentreY(), area.getCentreY(), 2) << editor.toString() << " in " << area.toString();

    // Over the page: across the whole height of the rectangle its middle shows the editor, and
    // beside the editor the page shows through.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        ASSERT_EQ (screen->at (area.getCentreX(), y), zooEditorColour) << "row " << y << " is " << hex (screen->at (area.getCentreX(), y));

    EXPECT_EQ (screen->at (area.getX() + 5, area.getCentreY()), slotAreaColour);
    EXPECT_EQ (screen->count (zooEditorColour, editor), editor.getWidth() * editor.getHeight())
        << "something covers the editor: " << shot.getFullPathName();

    // Collapsed, the editor leaves the screen.
    act ("[{\"selector\":\".slot[data-id=\\\"" + id + "\\\"] .expand\",\"click\":true}]");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return (int) r["state"]["expanded"] == 0; })) << juce::JSON::toString (report());
    EXPECT_TRUE (runMessageLoopUntil ([&]
    {
        return Screen::capture (shots.getChildFile ("hosted-editor-collapsed.png")).boundsOf (zooEditorColour).isEmpty();
    }, 10000));

    // A plug-in without an editor of its own gets the generic one, painted by JUCE, which
    // must show above the page just the same.
    act ("[{\"selector\":\".slot[data-id=\\\"" + id + "\\\"] .expand\",\"click\":true}, {\"selector\":\"#list\",\"click\":true}]");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return r["plugins"]["entries"].size() == 2 && r["slotRect"].isObject(); }, 60000))
        << juce::JSON::toString (report());

    const auto plugins = report()["plugins"];
    const auto delayIndex = plugins["entries"][0]["name"].toString() == "Zoo Delay" ? 0 : 1;
    act ("[{\"queue\":{\"type\":\"pick\",\"slot\":" + id + ",\"index\":" + juce::String (delayIndex)
         + ",\"listVersion\":" + plugins["version"].toString() + "}}]");
    ASSERT_TRUE (waitForLog ("editor: create begin slot " + id + " \"Zoo Delay\" (hasEditor=0)", 60000)) << logText();
    act (R"([{"selector":".slot.expanded .editor-area","style":"background:#00ff00"}])");

    const auto genericShot = shots.getChildFile ("hosted-generic-editor.png");
    juce::Rectangle<int> genericArea;
    int genericPixels = 0;

    runMessageLoopUntil ([&]
    {
        const auto s = Screen::capture (genericShot);
        genericArea = s.isValid() ? s.boundsOf (slotAreaColour) : juce::Rectangle<int>();
        genericPixels = genericArea.isEmpty() ? 0 : s.count (genericEditorColour, genericArea);
        return genericPixels > 2000 && s.boundsOf (zooEditorColour).isEmpty();
    }, 30000);

    EXPECT_GT (genericPixels, 2000) << "the generic editor is not over the page: " << genericShot.getFullPathName();
}
