/*
 * Checks how a helper-process web view runs scripts: values and errors come back in the expected
 * text forms, non-ASCII text survives exactly, multi-megabyte scripts and results get through, and
 * callbacks arrive once, in order and on the message thread even when a navigation happens
 * partway. Each test first loads the fixture's page, then mostly goes through evaluateAndWait and
 * describe, so every expectation is on the text that describe makes of a result.
 */
#include "WebViewTestSupport.h"

namespace tesk::test
{
namespace
{
// A JavaScript string literal of any text; characters outside ASCII go in raw, as they are.
juce::String jsLiteral (const juce::String& text)
{
    // Backslashes are escaped first; doing it later would double the backslashes that the quote
    // and line-break escapes add.
    return "'" + text.replace ("\\", "\\\\").replace ("'", "\\'").replace ("\n", "\\n").replace ("\r", "\\r") + "'";
}
}

TEST_F (WebViewTest, ScriptsGiveTheirValuesAndErrors)
{
    loadPage();

    struct Row { const char* script; const char* expected; };
    // Rows with an error compare only a prefix, so the SyntaxError row matches whatever message
    // the engine puts after that word.
    const Row rows[] = {
        { "'abc'",                              "abc" },
        { "window.pageName",                    "first" },        // the page's own globals
        { "''",                                 "" },
        { "'[1,2]'",                            "[1,2]" },        // a string stays a string
        { "1 + 2",                              "3" },
        { "0.5",                                "0.5" },
        { "true",                               "true" },
        { "[1, 'x', null]",                     "[1, \"x\", null]" },
        { "({ a: { b: [true] } })",             "{\"a\": {\"b\": [true]}}" },
        { "undefined",                          "(void)" },
        { "(function(){})()",                   "(void)" },
        { "throw new Error('boom')",            "error: Error: boom" },
        { "throw 'plain'",                      "error: plain" },
        { "nosuchname.x",                       "error: ReferenceError: Can't find variable: nosuchname" },
        { "this is not ( javascript",           "error: SyntaxError" },
    };

    for (const auto& row : rows)
    {
        const auto got = describe (evaluateAndWait (*view, row.script));
        // Printing the script with its actual answer makes a failing row easy to find among the
        // others.
        EXPECT_TRUE (got.startsWith (row.expected)) << row.script << " gave " << got;
    }
}

TEST_F (WebViewTest, TextRoundTripsExactly)
{
    loadPage();

    // Mixes four-byte characters, the two line and paragraph separators, quotes, a backslash,
    // control characters and two-byte accents, so that escaping and UTF-8 decoding are both
    // exercised.
    const juce::String text = juce::CharPointer_UTF8 (
        "emoji \xf0\x9f\x98\x80 line\xe2\x80\xa8separator paragraph\xe2\x80\xa9separator "
        "quote ' \" backslash \\ newline \n tab \t accents \xc3\xa9\xc3\xbc cjk \xe6\xbc\xa2 "
        "music \xf0\x9d\x84\x9e");

    const auto echoed = evaluateAndWait (*view, jsLiteral (text));
    ASSERT_TRUE (echoed.has_value() && echoed->succeeded()) << describe (echoed);
    EXPECT_EQ (echoed->getResult()->toString(), text);

    // The page saw the same characters: code points, not bytes or UTF-16 units.
    const auto counted = evaluateAndWait (*view, "Array.from(" + jsLiteral (text) + ").length");
    // Array.from splits a string by code point, so the emoji and the musical symbol count once
    // each, matching juce::String::length.
    EXPECT_EQ (describe (counted), juce::String (text.length()));

    // Inside a JSON result too.
    const auto inJson = evaluateAndWait (*view, "({ t: " + jsLiteral (text) + " })");
    ASSERT_TRUE (inJson.has_value() && inJson->succeeded()) << describe (inJson);
    // Fails if the text is changed while being encoded as a string inside an object result.
    EXPECT_EQ ((*inJson->getResult())["t"].toString(), text);
}

TEST_F (WebViewTest, EightMegabyteScriptsAndResultsRoundTrip)
{
    loadPage();

    const juce::String pattern = juce::CharPointer_UTF8 ("state \xf0\x9f\x98\x80 \xe2\x80\xa8 {\"k\":[1,2,3]} ");
    // The pattern is 29 UTF-8 bytes; 8388608 / 29 truncates to 289262 copies (8388598 bytes), so
    // the +1 gives 289263 copies, 8388627 bytes.
    const auto big = juce::String::repeatedString (pattern, (int) (8 * 1024 * 1024 / pattern.getNumBytesAsUTF8()) + 1);
    ASSERT_GE (big.getNumBytesAsUTF8(), (size_t) 8 * 1024 * 1024);

    const auto echoed = evaluateAndWait (*view, "(function(){ var s = " + jsLiteral (big) + "; return s; })()");
    // Only the first 200 characters go into the failure message, keeping megabytes out of the log.
    ASSERT_TRUE (echoed.has_value() && echoed->succeeded()) << describe (echoed).substring (0, 200);
    // A plain boolean check, so a mismatch does not print two 8 MB strings.
    EXPECT_TRUE (echoed->getResult()->toString() == big);

    // Builds the large string inside the page, so only the result, not the script, is large.
    const auto made = evaluateAndWait (*view, "'\\u00e9'.repeat(4 * 1024 * 1024) + '!'");
    ASSERT_TRUE (made.has_value() && made->succeeded()) << describe (made).substring (0, 200);
    // Each é is two bytes in UTF-8: 4194304 × 2 = 8388608 bytes, plus one for the '!'.
    EXPECT_EQ (made->getResult()->toString().getNumBytesAsUTF8(), (size_t) 8 * 1024 * 1024 + 1);
}

TEST_F (WebViewTest, HundredMixedScriptsRunOnceInOrderAroundANavigation)
{
    loadPage();

    // Each script logs its number in the page; a navigation after script 49 starts a new log.
    std::vector<int> calledBack;
    std::vector<juce::String> answers (100);
    // These flags record, across all callbacks, whether any ran during evaluate itself or off the
    // message thread.
    bool insideEvaluate = false, calledInside = false, calledOffMessageThread = false;

    for (int i = 0; i < 100; ++i)
    {
        // Another site ("localhost", not "127.0.0.1"): WebKit may give it a process of its own.
        if (i == 50)
            view->goToURL (server->address ("/other.html").replace ("127.0.0.1", "localhost"));

        const auto log = "(window.log = window.log || []).push(" + juce::String (i) + ");";
        juce::String script;

        switch (i % 4)
        {
            case 0:  script = log; break;                                         // no callback
            case 1:  script = log + juce::String (i); break;                      // a number
            case 2:  script = log + "throw new Error('failed " + juce::String (i) + "')"; break;
            default: script = log + "window.pageName + ':' + window.log.length"; break;
        }

        WebView::Callback callback;

        // Scripts with i % 4 == 0 get an empty callback, so they must run without any answer being
        // delivered.
        if (i % 4 != 0)
        {
            callback = [&, i] (const WebViewResult& r)
            {
                calledInside |= insideEvaluate;
                calledOffMessageThread |= ! juce::MessageManager::existsAndIsCurrentThread();
                calledBack.push_back (i);
                answers[(size_t) i] = describe (r);
            };
        }

        insideEvaluate = true;
        view->evaluate (script, callback);
        insideEvaluate = false;
    }

    // 100 scripts minus the 25 with no callback.
    const auto expectedCalls = 75u;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calledBack.size() >= expectedCalls; }, webViewTimeoutMs));
    // Waiting longer lets a duplicate callback show up and push the count above 75.
    runMessageLoopFor (200);   // a second call would show up now

    EXPECT_FALSE (calledInside);
    EXPECT_FALSE (calledOffMessageThread);
    ASSERT_EQ (calledBack.size(), expectedCalls);
    // Ascending order means answers came back in the order the scripts were sent.
    EXPECT_TRUE (std::is_sorted (calledBack.begin(), calledBack.end()));

    for (int i = 0; i < 100; ++i)
    {
        const auto page = i < 50 ? "first" : "second";
        // Before the navigation the log holds 0..i; after it a fresh page starts logging at 50, so
        // i = 53 sees 50..53, length 4.
        const auto logged = i < 50 ? i + 1 : i - 49;

        juce::String expected;

        if (i % 4 == 1)
            expected = juce::String (i);
        else if (i % 4 == 2)
            expected = "error: Error: failed " + juce::String (i);
        else if (i % 4 == 3)
            expected = page + juce::String (":") + juce::String (logged);

        EXPECT_EQ (answers[(size_t) i], expected) << i;
    }

    juce::StringArray secondLog;
    for (int i = 50; i < 100; ++i)
        secondLog.add (juce::String (i));

    // The second page's log holds exactly 50..99, so no earlier script ran on it and no later one
    // ran on the first page.
    EXPECT_EQ (describe (evaluateAndWait (*view, "window.log.join(',')")), secondLog.joinIntoString (","));
}
}
