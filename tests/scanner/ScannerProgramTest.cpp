// TeskScanner on its own: started by hand, and driven through a pipe of the test's own.

#include "ScannerTestSupport.h"

#include <gtest/gtest.h>
#include <mutex>

namespace
{
    // Drives the helper over the coordinator's own pipe and keeps only its TYPES answers; the
    // mutex lets the test read replies while the connection's callback may be adding to them.
    class TestCoordinator : public juce::ChildProcessCoordinator
    {
    public:
        // Killing the worker here means a failed assertion never leaves a helper running after the
        // test.
        ~TestCoordinator() override    { killWorkerProcess(); }

        bool launch()
        {
            // Connects with a 15 s timeout and passes no stream flags.
            return launchWorkerProcess (tesk::test::scannerProgram(), "teskscan", 15000, 0);
        }

        bool send (const juce::String& path)
        {
            // Sends the path's UTF-8 bytes exactly, with no terminator, so a multibyte name
            // reaches the helper unchanged.
            return sendMessageToWorker ({ path.toRawUTF8(), path.getNumBytesAsUTF8() });
        }

        std::vector<std::unique_ptr<juce::XmlElement>> takeReplies()
        {
            const std::lock_guard<std::mutex> guard (mutex);
            // Hands the parsed replies over to the caller.
            return std::move (replies);
        }

        size_t replyCount()
        {
            const std::lock_guard<std::mutex> guard (mutex);
            return replies.size();
        }

        juce::StringArray replyTexts()
        {
            const std::lock_guard<std::mutex> guard (mutex);
            // Returns a copy taken under the lock, so the caller can index it freely.
            return texts;
        }

        // Set from handleConnectionLost; atomic because the test polls it from the message loop.
        std::atomic<bool> lost { false };

    private:
        void handleMessageFromWorker (const juce::MemoryBlock& message) override
        {
            const auto text = juce::String::createStringFromData (message.getData(), (int) message.getSize());
            auto xml = juce::parseXML (text);

            const std::lock_guard<std::mutex> guard (mutex);

            // Anything that fails to parse or is not a TYPES element is dropped, so replyCount
            // counts answers only.
            if (xml != nullptr && xml->hasTagName ("TYPES"))
            {
                // The raw text is kept as well so the test can check the document's header, which
                // parsing discards.
                texts.add (text);
                replies.push_back (std::move (xml));
            }
        }

        void handleConnectionLost() override    { lost = true; }

        std::mutex mutex;
        std::vector<std::unique_ptr<juce::XmlElement>> replies;
        juce::StringArray texts;
    };
}

TEST (ScannerProgram, StartedByHandExplainsItselfAndFails)
{
    juce::ChildProcess scanner;
    // Only stderr is wanted, so the output read below is what the helper prints there when run
    // without a coordinator.
    ASSERT_TRUE (scanner.start (tesk::test::scannerProgram().getFullPathName(), juce::ChildProcess::wantStdErr));

    const auto output = scanner.readAllProcessOutput();
    ASSERT_TRUE (scanner.waitForProcessToFinish (30000));
    EXPECT_EQ (scanner.getExitCode(), 1u);
    EXPECT_EQ (output, "TeskScanner is the helper process Tesk uses to open plug-in bundles.\n"
                       "It is started by Tesk and talks to it over a pipe - there is nothing to run\n"
                       "here by hand.\n");
}

TEST (ScannerProgram, AnswersEveryRequestInOrderWithItsOwnPath)
{
    TestCoordinator coordinator;
    ASSERT_TRUE (coordinator.launch());

    const auto folder = tesk::test::makeTempFolder ("req");
    // A plain file, a built bundle and a name that does not exist with multibyte UTF-8 characters;
    // every one must be answered even though none is a bundle the helper can load.
    const juce::String paths[] = {
        folder.getChildFile ("not-a-bundle.txt").getFullPathName(),
        tesk::test::testBundle ("Quiet").getFullPathName(),
        folder.getChildFile (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac.vst3")).getFullPathName(),
    };

    // Sent back to back, so they queue before the helper's message thread gets to them.
    for (const auto& path : paths)
        ASSERT_TRUE (coordinator.send (path));

    // Waits for all three answers, up to 30 s, while running the message loop.
    ASSERT_TRUE (tesk::test::runMessageLoopUntil ([&] { return coordinator.replyCount() == 3; }, 30000));

    const auto texts = coordinator.replyTexts();
    // Each answer is a full XML document, declaration and CRLF line breaks included.
    EXPECT_TRUE (texts[0].startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TYPES"));

    const auto replies = coordinator.takeReplies();

    for (int i = 0; i < 3; ++i)
    {
        // The i-th answer must carry the i-th path back unchanged, which shows both order and
        // encoding survive.
        EXPECT_EQ (replies[(size_t) i]->getStringAttribute ("path"), paths[i]) << i;
        // None of the three is expected to yield any types.
        EXPECT_EQ (replies[(size_t) i]->getNumChildElements(), 0) << i;
    }
}

TEST (ScannerProgram, CrashVariableKillsItIgnoringCase)
{
    {
        // A value of spaces alone must not crash the helper, even on a path named Doomed.
        tesk::test::ScopedEnv blank ("TESK_SCANNER_CRASH_ON", juce::String ("   "));
        TestCoordinator coordinator;
        ASSERT_TRUE (coordinator.launch());
        coordinator.send ("/plugins/Doomed.vst3");
        EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return coordinator.replyCount() == 1; }, 30000));
        EXPECT_FALSE (coordinator.lost);
    }

    // "dOOm" still matches "Doomed" below, since the match ignores case.
    tesk::test::ScopedEnv crashOn ("TESK_SCANNER_CRASH_ON", juce::String ("dOOm"));
    TestCoordinator coordinator;
    ASSERT_TRUE (coordinator.launch());
    coordinator.send ("/plugins/Fine.vst3");
    coordinator.send ("/plugins/Doomed.vst3");

    // Fine is answered first; Doomed then ends the helper, so exactly one reply arrives before the
    // connection is lost.
    EXPECT_TRUE (tesk::test::runMessageLoopUntil ([&] { return coordinator.lost.load(); }, 30000));
    EXPECT_EQ (coordinator.replyCount(), 1u);
}
