/*
 * Checks the guard that runs before the standalone wrapper reads its settings file.
 * checkStandaloneSettingsText classifies settings text and also looks inside stored values:
 * attribute text that unescapes to deep XML, and processor state blocks decoded from base-64.
 * setAsideUnsafeStandaloneSettings leaves a missing or acceptable file in place, but moves a
 * non-regular one aside and logs why.
 */
#include "engine/StandaloneSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using tesk::UnreadableReason;

namespace
{
    // A hundred nested A elements; every case built from it, whether raw, escaped into an
    // attribute or packed in a state block, is expected to come back tooDeep.
    const auto deep = juce::String::repeatedString ("<A>", 100) + juce::String::repeatedString ("</A>", 100);

    // The framework's XML-in-binary block, as processors' saved states are stored.
    juce::String stateBlock (const juce::String& xml)
    {
        // The block is a fixed leading int, the UTF-8 byte count of the text, the text itself,
        // then a zero byte; base-64 lets it sit inside an attribute value.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.getNumBytesAsUTF8());
        out << xml;
        out.writeByte (0);
        return out.getMemoryBlock().toBase64Encoding();
    }

    // Wraps VALUE elements in a PROPERTIES root with an XML declaration, the shape of the
    // wrapper's settings file.
    juce::String settings (const juce::String& values)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + values + "</PROPERTIES>\n";
    }
}

TEST (StandaloneSettings, RefusesWhatTheWrappersReaderWouldChokeOn)
{
    struct Case { const char* name; juce::String text; UnreadableReason expected; };
    // The last case expects none: a state value that does not decode to a block is passed, not
    // refused.
    const Case cases[] = {
        { "as the wrapper writes it",  settings ("<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\"/></VALUE>"
                                                 "<VALUE name=\"filterState\" val=\"" + stateBlock ("<TESK_STATE version=\"1\"/>") + "\"/>"
                                                 "<VALUE name=\"shouldMuteInput\" val=\"0\"/>"),
                                       UnreadableReason::none },
        { "not XML",                   "windowX=10",                                          UnreadableReason::notXml },
        { "nested too deeply",         settings (deep),                                       UnreadableReason::tooDeep },
        { "a document type",           "<!DOCTYPE p [<!ENTITY a \"a\">]><PROPERTIES/>",       UnreadableReason::hasDoctype },
        { "a deep value stored as text",
                                       settings ("<VALUE name=\"audioSetup\" val=\"" + deep.replace ("<", "&lt;").replace (">", "&gt;") + "\"/>"),
                                       UnreadableReason::tooDeep },
        { "a deep processor state",    settings ("<VALUE name=\"filterState\" val=\"" + stateBlock (deep) + "\"/>"),
                                       UnreadableReason::tooDeep },
        { "a state that is no XML",    settings ("<VALUE name=\"filterState\" val=\"not base64 at all\"/>"),
                                       UnreadableReason::none },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tesk::checkStandaloneSettingsText (c.text), c.expected) << c.name;
}

TEST (StandaloneSettings, AnUnsafeFileIsSetAsideAndNamed)
{
    tesk::test::LogCapture log;
    // The file is expected at ~/.config/<name>.settings, and its parent folder is made so the test
    // can write there.
    const auto file = tesk::standaloneSettingsFile ("Tesk");
    EXPECT_EQ (file, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/Tesk.settings"));
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // Missing, or fine: left alone.
    tesk::setAsideUnsafeStandaloneSettings (file);
    ASSERT_TRUE (file.replaceWithText (settings ("<VALUE name=\"windowX\" val=\"10\"/>")));
    // A regular, well-formed file survives the check and nothing is logged.
    tesk::setAsideUnsafeStandaloneSettings (file);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (log.text().isEmpty());

    // A FIFO would hold the wrapper's reader for ever.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    tesk::setAsideUnsafeStandaloneSettings (file);

    EXPECT_FALSE (file.exists());
    // The message names the path, the reason and what follows, and gives an aside name that starts
    // with the file name plus .damaged-; the rest of that name is not checked.
    EXPECT_TRUE (log.contains ("] tesk: " + file.getFullPathName() + " is not a regular file - starting with the default "
                               "audio settings and an empty chain; kept aside as Tesk.settings.damaged-")) << log.text();
}
