#pragma once

#include "PageServer.h"
#include "support/ChildProgram.h"
#include "support/TestSupport.h"
#include "support/ZooBundles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace tesk::test
{
/** Tesk's standalone application on the virtual display, with a dummy JACK server of its own,
    two test effects in its only plug-in folder, and its page served on loopback with a
    driver script that lets the test click the page and read what the page was given. */
class AppUnderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_FAIL() << "needs an X display (the test script starts Xvfb)";

        home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        home.getChildFile (".config").createDirectory();
        home.getChildFile (".config/Tesk.settings").replaceWithText (
            "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
            "audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"/></VALUE>"
            "<VALUE name=\"shouldMuteInput\" val=\"0\"/></PROPERTIES>");

        pluginFolder = makeTempFolder ("effects");
        copyZooBundles ({ "Zoo Gain", "Zoo Delay" }, pluginFolder);
        userFolder().createDirectory();
        userFolder().getChildFile ("scan-paths.txt").replaceWithText ("defaults=off\r\n" + pluginFolder.getFullPathName() + "\r\n");

        server = std::make_unique<PageServer> (pages(), [this] (const juce::String& target) { return answerDriver (target); });
        ASSERT_TRUE (server->isListening());

        logFile = makeTempFolder ("log").getChildFile ("tesk.log");
    }

    void TearDown() override
    {
        if (app != nullptr)
        {
            const auto status = app->stop (SIGINT, 15000);
            EXPECT_TRUE (status >= 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0) << "Tesk did not quit cleanly: " << status;
        }

        app.reset();
        server.reset();
        jack.reset();
    }

    /** Starts a dummy JACK server of the test's own, then Tesk (this program) on the test's page
        at this path; an empty path leaves TESK_UI_URL unset. */
    void startApp (const juce::String& pagePath = "/index.html", const juce::File& program = appFile())
    {
        const juce::File jackd ("/usr/bin/jackd");
        ASSERT_TRUE (jackd.existsAsFile()) << "needs jackd (package jackd2)";

        // JACK keeps few server names, and one stopped by force keeps its name taken: one
        // name per build folder (the tests of one folder take turns) is reused run after run.
        jackName = "tesk-editor-" + juce::String::toHexString (juce::String (TESK_BINARY_DIR).hashCode());
        const auto jackLog = logFile.getSiblingFile ("jackd.log");
        jack = std::make_unique<ChildProgram> (juce::StringArray { jackd.getFullPathName(), "-n", jackName, "--no-realtime",
                                                                   "-d", "dummy", "-r", "48000", "-p", "256" },
                                               juce::StringPairArray(), jackLog);
        ASSERT_TRUE (waitForJack()) << "the dummy JACK server did not start:\n" << jackLog.loadFileAsString();

        juce::StringPairArray env;
        if (pagePath.isNotEmpty())
            env.set ("TESK_UI_URL", server->address (pagePath));

        env.set ("TESK_LOG_FILE", logFile.getFullPathName());
        env.set ("TESK_MIN_SPIN_MS", "0");
        env.set ("TESK_PREFETCH", "0");
        env.set ("JACK_DEFAULT_SERVER", jackName);
        env.set ("JACK_NO_START_SERVER", "1");
        env.addArray (extraEnvironment);
        app = std::make_unique<ChildProgram> (juce::StringArray { program.getFullPathName() }, env);
    }

    static juce::File appFile()     { return juce::File (TESK_STANDALONE_APP); }
    juce::File userFolder() const   { return home.getChildFile (".config/MOLV Tesk"); }

    //==============================================================================
    /** Queues actions for the page (a JSON array of {selector, click, value, checked, style, queue, go}). */
    void act (const juce::String& actionsJson)
    {
        const juce::ScopedLock sl (lock);
        auto parsed = juce::JSON::parse (actionsJson);
        jassert (parsed.isArray());
        for (auto& a : *parsed.getArray())
            pending.add (a);
    }

    /** What the page reported last. */
    juce::var report() const
    {
        const juce::ScopedLock sl (lock);
        return lastReport;
    }

    bool waitForPage (const std::function<bool (const juce::var&)>& condition, int timeoutMs = 30000)
    {
        return runMessageLoopUntil ([&] { const auto r = report(); return r.isObject() && condition (r); }, timeoutMs);
    }

    juce::String logText() const    { return logFile.loadFileAsString(); }

    bool waitForLog (const juce::String& fragment, int timeoutMs = 30000)
    {
        return runMessageLoopUntil ([&] { return logText().contains (fragment); }, timeoutMs);
    }

    /** The state's slots as "id:phase:name" joined by commas. */
    static juce::String slotsOf (const juce::var& r)
    {
        juce::StringArray out;
        if (auto* slots = r["state"]["slots"].getArray())
            for (auto& s : *slots)
                out.add (s["id"].toString() + ":" + s["phase"].toString() + ":" + s["name"].toString());
        return out.joinIntoString (",");
    }

    static juce::var slotAt (const juce::var& r, int index)     { return r["state"]["slots"][index]; }

    /** A page of another origin that tries to delete every preset, add slots and switch the
        match off, records any state, and reports to the driver at this address as
        {foreign, gotState, native, origin}. */
    static juce::String foreignPage (const juce::String& driverAddress)
    {
        return "<!doctype html><html><body><script>"
               "window.Tesk = { applyState: function () { window.TESK_cmdQueue = window.TESK_cmdQueue || []; window.gotState = true; },"
               "  getSlotRect: function () { return null; }, getContentSize: function () { return { width: 2000, height: 1600 }; } };"
               "setInterval(function () {"
               "  window.TESK_cmdQueue = [{ type: 'roll', slot: 0 }, { type: 'deletePreset', name: 'x' }, { type: 'match', on: false }];"
               "  fetch('" + driverAddress + "/drive?' + encodeURIComponent(JSON.stringify({ foreign: true, gotState: !!window.gotState,"
               "        native: !!window.TESK_native, origin: window.location.origin })), { mode: 'no-cors' }).catch(function () {});"
               "}, 100);"
               "</script></body></html>";
    }

    juce::File home, pluginFolder, logFile;
    juce::StringPairArray extraEnvironment;     // for Tesk, set before startApp
    std::unique_ptr<PageServer> server;
    std::unique_ptr<ChildProgram> app;

private:
    bool waitForJack()
    {
        for (int i = 0; i < 100; ++i)
        {
            juce::ChildProcess lsp;
            ScopedEnv serverName ("JACK_DEFAULT_SERVER", jackName);
            ScopedEnv noStart ("JACK_NO_START_SERVER", "1");

            if (lsp.start ("jack_lsp", 0) && lsp.waitForProcessToFinish (5000) && lsp.getExitCode() == 0)
                return true;

            juce::Thread::sleep (100);
        }
        return false;
    }

public:
    static std::map<juce::String, juce::String> pages()
    {
        const auto folder = juce::File (TESK_SOURCE_DIR).getChildFile ("page");
        const auto driver = juce::File (TESK_SOURCE_DIR).getChildFile ("tests/editor/endtoend/drive.js");
        return {
            { "/index.html", folder.getChildFile ("index.html").loadFileAsString()
                                 .replace ("</body>", "<script src=\"drive.js\"></script></body>") },
            { "/page.js",  folder.getChildFile ("page.js").loadFileAsString() },
            { "/page.css", folder.getChildFile ("page.css").loadFileAsString() },
            { "/drive.js", driver.loadFileAsString() },
        };
    }

private:
    std::optional<juce::String> answerDriver (const juce::String& target)
    {
        if (! target.startsWith ("/drive?"))
            return {};

        const auto seen = juce::JSON::parse (juce::URL::removeEscapeChars (target.fromFirstOccurrenceOf ("?", false, false)));
        const juce::ScopedLock sl (lock);

        if (seen.isObject())
            lastReport = seen;

        const auto actions = juce::JSON::toString (juce::var (pending), true);
        pending.clear();
        return actions;
    }

    juce::String jackName;
    std::unique_ptr<ChildProgram> jack;

    juce::CriticalSection lock;
    juce::var lastReport;
    juce::Array<juce::var> pending;
};
}
