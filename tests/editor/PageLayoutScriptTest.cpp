// The shipped page's rules for the box it keeps for the expanded slot's own plug-in editor, run
// in a real JavaScript engine: the page script itself, loaded without a document.

#include "NodeScript.h"

#include <gtest/gtest.h>

using tesk::test::runInNode;

namespace
{
juce::var runLayout (const juce::String& expression)
{
    const auto page = juce::File (TESK_SOURCE_DIR).getChildFile ("page/page.js").loadFileAsString();
    const auto out = runInNode ("JSON.stringify(" + expression + ")", page);
    EXPECT_TRUE (out["error"].isVoid()) << out["error"].toString();
    return juce::JSON::parse (out["result"].toString());
}
}

TEST (PageLayoutScript, TheEditorsBoxHasTheEditorsOwnSizeOnceItIsKnown)
{
    struct Row { const char* slot; int width, height; bool sized; };
    const Row rows[] = {
        { "{hasEditor:true,edW:800,edH:430}",  800, 430, true  },
        { "{hasEditor:true,edW:420,edH:260}",  420, 260, true  },
        { "{hasEditor:true,edW:0,edH:0}",      0,   160, false },    // made, size not known yet
        { "{hasEditor:false,edW:0,edH:0}",     0,   160, false },    // still loading
        { "null",                              0,   160, false },
    };

    for (auto& row : rows)
    {
        const auto box = runLayout ("window.TeskLayout.editorBox(" + juce::String (row.slot) + ")");
        EXPECT_EQ ((int) box["width"], row.width) << row.slot;
        EXPECT_EQ ((int) box["height"], row.height) << row.slot;
        EXPECT_EQ ((bool) box["sized"], row.sized) << row.slot;
    }
}

// The limit a resizable editor is fitted to is what the window can show below the slot's
// controls, wherever the slot is scrolled to: a slot near the bottom of the window (or below
// it) does not squeeze its editor to a sliver.
TEST (PageLayoutScript, TheRectangleIsTheBoxAndItsHeightLimitIgnoresTheScrollPosition)
{
    struct Row { int top, windowHeight, controlsHeight; int maxH; };
    const Row rows[] = {
        { 140,  812, 96,  704 },
        { 700,  812, 96,  704 },     // near the bottom: once 104, then fitted to 120
        { 1400, 812, 96,  704 },     // below the window
        { -300, 812, 96,  704 },     // scrolled past
        { 140,  380, 96,  272 },     // the smallest window
        { 140,  300, 200, 240 },     // never below 240
    };

    for (auto& row : rows)
    {
        const auto inner = "{left:27,top:" + juce::String (row.top) + ",width:800,height:430}";
        const auto rect = runLayout ("window.TeskLayout.slotRect(" + inner + "," + juce::String (row.windowHeight)
                                     + "," + juce::String (row.controlsHeight) + ")");
        EXPECT_EQ (juce::JSON::toString (rect, true),
                   "{\"x\": 27, \"y\": " + juce::String (row.top) + ", \"width\": 800, \"height\": 430, \"maxH\": "
                   + juce::String (row.maxH) + "}") << "top " << row.top;
    }
}
