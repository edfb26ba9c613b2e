#include "core/UserFileReading.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using tesk::UnreadableReason;

TEST (UserFileReading, ReadsOnlyRegularFilesWithinTheLimit)
{
    const auto folder = tesk::test::makeTempFolder();
    const auto regular = folder.getChildFile ("regular.txt");
    const auto large = folder.getChildFile ("large.txt");
    const auto fifo = folder.getChildFile ("fifo");
    const auto toZero = folder.getChildFile ("zero");
    const auto toRegular = folder.getChildFile ("link");
    const auto dangling = folder.getChildFile ("dangling");

    ASSERT_TRUE (regular.replaceWithText ("abc"));
    ASSERT_TRUE (large.replaceWithText (juce::String::repeatedString ("x", 2000)));
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (toZero, true));
    ASSERT_TRUE (regular.createSymbolicLink (toRegular, true));
    ASSERT_TRUE (folder.getChildFile ("gone").createSymbolicLink (dangling, true));

    struct Case { juce::File file; UnreadableReason expected; const char* text; };
    const Case cases[] = {
        { regular,                          UnreadableReason::none,       "abc" },
        { toRegular,                        UnreadableReason::none,       "abc" },
        { large,                            UnreadableReason::tooLarge,   "" },
        { fifo,                             UnreadableReason::notRegular, "" },
        { toZero,                           UnreadableReason::notRegular, "" },
        { folder,                           UnreadableReason::notRegular, "" },
        { dangling,                         UnreadableReason::missing,    "" },
        { folder.getChildFile ("nothing"),  UnreadableReason::missing,    "" },
        { regular.getChildFile ("below"),   UnreadableReason::missing,    "" },
    };

    for (auto& c : cases)
    {
        const auto read = tesk::readTextFile (c.file, 1024);
        EXPECT_EQ (read.reason, c.expected) << c.file.getFullPathName();
        EXPECT_EQ (read.text, juce::String (c.text)) << c.file.getFullPathName();
    }

    EXPECT_EQ (tesk::describe (UnreadableReason::tooLarge, 16 * 1024 * 1024), "is larger than 16 MiB");
}

TEST (UserFileReading, MeasuresNestingWithoutBeingFooled)
{
    struct Case { const char* xml; int depth; };
    const Case cases[] = {
        { "<?xml version=\"1.0\"?>\n<A><B/><C><D x=\"a>b\"/></C></A>",  2 },
        { "<A><!-- <B><C><D> --><![CDATA[<E><F>]]></A>",                 1 },
        { "<A b='/>'><C></C><C></C></A>",                                2 },
        { "<A><B><C><D><E>",                                             5 },
        { "no markup at all",                                            0 },
    };

    for (auto& c : cases)
        EXPECT_EQ (tesk::xmlNestingDepth (c.xml, 64), c.depth) << c.xml;

    // Hand-made files nested a few hundred thousand levels deep are refused before the
    // framework's recursive reader could overflow the stack on them.
    const auto deep = juce::String::repeatedString ("<A>", 200000) + juce::String::repeatedString ("</A>", 200000);
    UnreadableReason reason {};
    EXPECT_EQ (tesk::parseXmlWithDepthLimit (deep, tesk::maxUserXmlDepth, &reason), nullptr);
    EXPECT_EQ (reason, UnreadableReason::tooDeep);

    auto fine = tesk::parseXmlWithDepthLimit ("<ROOT><SLOT a=\"1\"/></ROOT>", tesk::maxUserXmlDepth, &reason);
    ASSERT_NE (fine, nullptr);
    EXPECT_EQ (reason, UnreadableReason::none);
    EXPECT_TRUE (fine->hasTagName ("ROOT"));
}

TEST (UserFileReading, RefusesDocumentTypeDeclarations)
{
    // Entities a declaration defines expand inside each other (a few hundred bytes can grow
    // to gigabytes), and the framework reads files a declaration names.
    const char* laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>";
    UnreadableReason reason {};
    EXPECT_EQ (tesk::parseXmlWithDepthLimit (laughs, tesk::maxUserXmlDepth, &reason), nullptr);
    EXPECT_EQ (reason, UnreadableReason::hasDoctype);
    EXPECT_FALSE (tesk::xmlHasDoctype ("<r><!-- <!DOCTYPE x> --></r>"));
}
