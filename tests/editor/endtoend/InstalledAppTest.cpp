// Tesk as a user who installed it has it: the install script run into the test's own home, the
// installed standalone started with no page address, showing the page that ships with it; the
// editor coming back when its web view's programs die; another origin's page still shut out.

#include "AppUnderTest.h"

#include <csignal>

using namespace tesk::test;

namespace
{
/** The first process whose parent is `parent` and whose name (as the kernel keeps it, at most
    15 characters) is `name`; 0 when there is none. */
int childNamed (int parent, const juce::String& name)
{
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;

        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto comm = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        if (fields.size() > 2 && fields[1].getIntValue() == parent && comm == name.substring (0, 15))
            return entry.getFileName().getIntValue();
    }

    return 0;
}

int count (const juce::String& text, const juce::String& fragment)
{
    int n = 0;
    for (auto i = text.indexOf (fragment); i >= 0; i = text.indexOf (i + 1, fragment))
        ++n;
    return n;
}

bool ready (const juce::var& r, int slots)
{
    auto* all = r["state"]["slots"].getArray();
    if (all == nullptr || all->size() != slots)
        return false;
    for (auto& s : *all)
        if (s["phase"].toString() != "ready")
            return false;
    return (bool) r["native"];
}
}

class InstalledApp : public AppUnderTest
{
protected:
    /** Installs into the test's home with the install script, from this build folder. */
    void install()
    {
        const ScopedEnv buildDir ("TESK_BUILD_DIR", juce::String (TESK_BINARY_DIR));
        juce::ChildProcess script;
        ASSERT_TRUE (script.start (juce::StringArray { "bash", juce::String (TESK_SOURCE_DIR) + "/scripts/install.sh", "--no-build" }));
        const auto output = script.readAllProcessOutput();
        ASSERT_TRUE (script.waitForProcessToFinish (60000));
        ASSERT_EQ (script.getExitCode(), 0u) << output;
    }

    juce::File programFolder() const    { return home.getChildFile (".local/lib/tesk"); }

    /** The test's driver in the installed page, talking to the test's server. */
    void driveInstalledPage()
    {
        const auto page = programFolder().getChildFile ("page");
        const auto index = page.getChildFile ("index.html");
        ASSERT_TRUE (index.replaceWithText (index.loadFileAsString().replace ("</body>",
            "<script>window.TESK_DRIVER = '" + server->address ("") + "';</script><script src=\"drive.js\"></script></body>")));
        ASSERT_TRUE (juce::File (TESK_SOURCE_DIR).getChildFile ("tests/editor/endtoend/drive.js").copyFileTo (page.getChildFile ("drive.js")));
    }
};

TEST_F (InstalledApp, ThePageShipsWithTeskAndIsWhatTheInstalledEditorShows)
{
    ASSERT_NO_FATAL_FAILURE (install());

    // Both installed forms hold the page, as it is in the source tree.
    const auto source = juce::File (TESK_SOURCE_DIR).getChildFile ("page");
    for (const auto& folder : { programFolder().getChildFile ("page"),
                                home.getChildFile (".vst3/Tesk.vst3/Contents/Resources/page") })
        for (const auto* name : { "index.html", "page.js", "page.css" })
            EXPECT_TRUE (folder.getChildFile (name).hasIdenticalContentTo (source.getChildFile (name))) << folder.getChildFile (name).getFullPathName();

    ASSERT_NO_FATAL_FAILURE (driveInstalledPage());
    ASSERT_NO_FATAL_FAILURE (startApp ({}, home.getChildFile (".local/bin/Tesk")));

    // The page is the shipped one, at its own origin, and the bridge answers it.
    ASSERT_TRUE (waitForPage ([] (auto& r) { return ready (r, 1); }, 90000)) << juce::JSON::toString (report()) << logText();
    EXPECT_TRUE (logText().contains ("editor: loading tesk://page/index.html?plugin=1&v=")) << logText();
    EXPECT_EQ (report()["origin"].toString(), "tesk://page");

    act (R"([{"selector":"#roll-new","click":true}])");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return ready (r, 2); }, 60000)) << slotsOf (report());

    // The web view's helper dies, then the page's own process: the editor comes back each time.
    const auto restarted = juce::String ("editor: the web view stopped - starting it again and loading tesk://page/index.html");
    const auto appPid = app->processId();

    for (const auto* victim : { "TeskWebView", "WebKitWebProcess" })
    {
        SCOPED_TRACE (victim);
        const auto helper = childNamed (appPid, "TeskWebView");
        ASSERT_GT (helper, 0);
        const auto pid = juce::String (victim) == "TeskWebView" ? helper : childNamed (helper, victim);
        ASSERT_GT (pid, 0);

        const auto restartsBefore = count (logText(), restarted);
        const auto token = report()["token"].toString();
        ::kill (pid, SIGKILL);

        ASSERT_TRUE (waitForLog (juce::String (restarted), 30000)) << logText();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return count (logText(), restarted) == restartsBefore + 1; }, 30000)) << logText();
        ASSERT_TRUE (waitForPage ([&] (auto& r) { return r["token"].toString() != token && ready (r, 2); }, 60000))
            << juce::JSON::toString (report()) << logText();
    }

    EXPECT_EQ (count (logText(), restarted), 2) << "once per death" << logText();

    // A page of another origin, reached from the shipped one, still gets nothing.
    PageServer foreign ({ { "/evil.html", foreignPage (server->address ("")) } });
    act ("[{\"go\":\"" + foreign.address ("/evil.html") + "\"}]");
    ASSERT_TRUE (waitForPage ([] (auto& r) { return (bool) r["foreign"]; })) << juce::JSON::toString (report());
    runMessageLoopFor (2000);

    EXPECT_FALSE ((bool) report()["gotState"]);
    EXPECT_FALSE ((bool) report()["native"]);
    EXPECT_EQ (count (logText(), "editor: the page shown is of " + foreign.address ("") + ", not tesk://page"), 1) << logText();
    EXPECT_FALSE (logText().contains ("match: switched off"));
}
