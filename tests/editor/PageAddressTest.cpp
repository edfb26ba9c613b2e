// The page address: where the editor goes, and which origin its bridge answers to.

#include "editor/PageAddress.h"

#include <gtest/gtest.h>

using namespace tesk::editor;

TEST (PageAddress, TheEnvironmentOrTheDefaultPageWithTheReducedBuildStamp)
{
    const juce::String fallback = "https://maker.example/tesk/ui/index.html?plugin=1";

    struct Row { const char* environment; const char* stamp; const char* expected; };
    const Row rows[] = {
        { "",                                    "Aug 21 2026 13:01:11", "https://maker.example/tesk/ui/index.html?plugin=1&v=Aug212026130111" },
        { "   \t ",                              "Aug 21 2026 13:01:11", "https://maker.example/tesk/ui/index.html?plugin=1&v=Aug212026130111" },
        { " http://127.0.0.1:8000/index.html ",  "Aug 21 2026 13:01:11", "http://127.0.0.1:8000/index.html?v=Aug212026130111" },
        { "http://127.0.0.1:8000/?a=1",          "Aug  1 2026 09:00:00", "http://127.0.0.1:8000/?a=1&v=Aug12026090000" },
        { "http://host/page#x?y",                "Aug 21 2026 13:01:11", "http://host/page#x?y&v=Aug212026130111" },
        { "http://host/",                        "Ä-ug 2\xc3\xa9 2026", "http://host/?v=ug22026" },    // only ASCII letters and digits
    };

    for (const auto& row : rows)
        EXPECT_EQ (pageAddressFor (juce::CharPointer_UTF8 (row.environment), juce::CharPointer_UTF8 (row.stamp), fallback),
                   juce::String (row.expected)) << "TESK_UI_URL \"" << row.environment << "\"";
}

TEST (PageAddress, TheDefaultPageIsTheShippedOneUnlessTheBuildNamesTheMakersOrigin)
{
    struct Row { const char* makerOrigin; const char* expected; const char* origin; };
    const Row rows[] = {
        { "",                       "tesk://page/index.html?plugin=1",                    "tesk://page" },
        { "  ",                     "tesk://page/index.html?plugin=1",                    "tesk://page" },
        { "https://maker.example",  "https://maker.example/tesk/ui/index.html?plugin=1", "https://maker.example" },
    };

    for (const auto& row : rows)
    {
        const auto address = defaultPageAddress (row.makerOrigin);
        EXPECT_EQ (address, juce::String (row.expected)) << "maker origin \"" << row.makerOrigin << "\"";
        EXPECT_EQ (originOf (address), juce::String (row.origin)) << address;
    }
}

TEST (PageAddress, OriginsAsABrowserWritesThem)
{
    struct Row { const char* address; const char* origin; };
    const Row rows[] = {
        { "https://maker.example/tesk/ui/index.html?plugin=1&v=1",  "https://maker.example" },
        { "http://127.0.0.1:8123/index.html?v=1",                   "http://127.0.0.1:8123" },
        { "HTTP://LocalHost:80/x",                                   "http://localhost" },      // default port left out
        { "https://Maker.Example:443?x",                             "https://maker.example" },
        { "https://maker.example:8443#a",                            "https://maker.example:8443" },
        { "http://user:secret@host:81/",                             "http://host:81" },
        { "http://[::1]:9000/page",                                  "http://[::1]:9000" },
        { "http://[::1]/page",                                       "http://[::1]" },
        { "tesk://page/index.html?plugin=1&v=1",                     "tesk://page" },           // the shipped page
        { "TESK://PAGE/other.html",                                  "tesk://page" },
        { "tesk://page",                                             "" },
        { "tesk://elsewhere/index.html",                             "" },                      // served by nobody
        { "tesk://page.evil/index.html",                             "" },
        { "file:///home/me/page.html",                               "" },                      // opaque: no bridge
        { "data:text/html,<p>hi",                                    "" },
        { "about:blank",                                             "" },
        { "127.0.0.1:8000/index.html",                               "" },
        { "http://:80/",                                             "" },
        { "http://host:8x/",                                         "" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (originOf (row.address), juce::String (row.origin)) << row.address;
}
