/*
 * Exercises how per-user files are read and, when refused, moved aside. readTextFile follows
 * links, but returns text only for a regular file within a byte limit that is whole UTF-8 or
 * marked UTF-16; otherwise it gives a reason and empty text. xmlNestingDepth counts element levels
 * while skipping quoted attributes, comments and CDATA, and parseXmlWithDepthLimit refuses deep or
 * DOCTYPE documents. splitTextLines drops blank and damaged lines. setAsideDamagedFile,
 * copyAsideDamagedFile and refuseUserFile keep bad files under a .damaged- name and log the
 * refusal.
 */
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
    // /dev/zero never ends; the link is followed and the device is refused as notRegular rather
    // than read.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (toZero, true));
    ASSERT_TRUE (regular.createSymbolicLink (toRegular, true));
    // A link to the absent "gone" counts as missing, as does a path below a regular file.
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
        // With a 1024-byte limit the 3-byte file passes and the 2000-byte one is tooLarge; every
        // refusal comes with empty text.
        const auto read = tesk::readTextFile (c.file, 1024);
        EXPECT_EQ (read.reason, c.expected) << c.file.getFullPathName();
        EXPECT_EQ (read.text, juce::String (c.text)) << c.file.getFullPathName();
    }

    // The limit is shown in MiB: 16 * 1024 * 1024 = 16777216 bytes reads as 16 MiB.
    EXPECT_EQ (tesk::describe (UnreadableReason::tooLarge, 16 * 1024 * 1024), "is larger than 16 MiB");
}

TEST (UserFileReading, MeasuresNestingWithoutBeingFooled)
{
    struct Case { const char* xml; int depth; };
    // Self-closing elements add no level, so the first case counts A then C, giving 2. A > or />
    // inside quotes neither closes a tag nor makes it self-closing. Comment and CDATA text is
    // skipped, leaving 1, and unclosed tags still count, giving 5.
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
    // 200000 levels exceed maxUserXmlDepth, so no element is built and the reason is tooDeep.
    EXPECT_EQ (tesk::parseXmlWithDepthLimit (deep, tesk::maxUserXmlDepth, &reason), nullptr);
    EXPECT_EQ (reason, UnreadableReason::tooDeep);

    // reason still holds tooDeep here; a successful parse overwrites it with none.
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
    // A DOCTYPE inside a comment is not a declaration.
    EXPECT_FALSE (tesk::xmlHasDoctype ("<r><!-- <!DOCTYPE x> --></r>"));
}

TEST (UserFileReading, TextMustBeTextWhole)
{
    const auto folder = tesk::test::makeTempFolder();

    struct Case { const char* name; juce::MemoryBlock bytes; UnreadableReason expected; };
    const Case cases[] = {
        { "plain UTF-8",          juce::MemoryBlock ("<a>\xc3\xa9</a>", 9),              UnreadableReason::none },
        { "UTF-16 with its mark", juce::MemoryBlock ("\xff\xfe<\0a\0/\0>\0", 10),        UnreadableReason::none },
        { "a NUL inside",         juce::MemoryBlock ("<a>\0</a>", 8),                    UnreadableReason::notText },
        { "a stray byte",         juce::MemoryBlock ("<a>\x80</a>", 8),                  UnreadableReason::notText },
        { "a cut sequence",       juce::MemoryBlock ("<a>\xe2\x82", 5),                  UnreadableReason::notText },
        { "an overlong slash",    juce::MemoryBlock ("\xc0\xaf", 2),                     UnreadableReason::notText },
    };

    for (auto& c : cases)
    {
        // The same file is overwritten for each case.
        const auto file = folder.getChildFile ("f");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (tesk::readTextFile (file, 1024).reason, c.expected) << c.name;
    }
}

TEST (UserFileReading, SplitsLinesAndSkipsOnlyTheDamagedOnes)
{
    struct Case { const char* name; std::string bytes; juce::StringArray lines; int damaged; };
    // LF, CR LF and a lone CR each end a line, and lines of only blanks are dropped while blanks
    // inside a kept line stay. A line with a NUL or invalid UTF-8 is skipped and counted, and its
    // neighbours are kept.
    const Case cases[] = {
        { "LF, CR LF and a lone CR",   "a\nb\r\nc\rd",               { "a", "b", "c", "d" },   0 },
        { "no final line break",       "a\r\nb",                     { "a", "b" },             0 },
        { "blank lines dropped",       "\n \t\n\r\n\r\na\n\n",       { "a" },                  0 },
        { "blanks kept inside a line", " a \n",                      { " a " },                0 },
        { "a NUL hides one line only", std::string ("a\nb\0c\nd\n", 8), { "a", "d" },          1 },
        { "bytes that are no UTF-8",   "a\n\xff\xfe\x80\nd",         { "a", "d" },             1 },
        { "nothing",                   "",                           {},                       0 },
    };

    for (auto& c : cases)
    {
        // Bytes and size are passed separately so that an embedded NUL, kept by the std::string
        // length constructor, reaches the splitter.
        const auto split = tesk::splitTextLines (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (split.lines, c.lines) << c.name << ": " << split.lines.joinIntoString ("|");
        EXPECT_EQ (split.damagedLines, c.damaged) << c.name;
    }
}

TEST (UserFileReading, DamagedFilesAreKeptAsideNeverOverwritten)
{
    tesk::test::LogCapture log;
    const auto folder = tesk::test::makeTempFolder();
    const auto file = folder.getChildFile ("record.txt");

    // Whatever stands in the file's place moves, a link as a link: what it points to stays.
    const auto target = folder.getChildFile ("target.txt");
    ASSERT_TRUE (target.replaceWithText ("kept"));
    ASSERT_TRUE (target.createSymbolicLink (file, true));

    // The link itself is renamed, so aside is a link and the target's text is untouched; an empty
    // File would mean the move failed.
    const auto aside = tesk::setAsideDamagedFile (file);
    ASSERT_NE (aside, juce::File());
    EXPECT_TRUE (aside.getFileName().startsWith ("record.txt.damaged-")) << aside.getFileName();
    EXPECT_TRUE (aside.isSymbolicLink());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (target.loadFileAsString(), "kept");

    // A second one in the same second gets a name of its own.
    ASSERT_TRUE (file.createDirectory());
    // A directory can be moved aside too, and a second move within the same second gets a distinct
    // name.
    const auto second = tesk::setAsideDamagedFile (file);
    ASSERT_NE (second, juce::File());
    EXPECT_NE (second, aside);
    EXPECT_TRUE (second.isDirectory());

    const juce::MemoryBlock bytes ("a\0b", 3);
    ASSERT_TRUE (file.replaceWithText ("rewritten"));
    // Writes the given bytes to an aside copy and leaves the current file as it is.
    const auto copy = tesk::copyAsideDamagedFile (file, bytes);
    EXPECT_EQ (file.loadFileAsString(), "rewritten");
    juce::MemoryBlock copied;
    ASSERT_TRUE (copy.loadFileAsData (copied));
    EXPECT_EQ (copied, bytes);

    // A refusal names the file, says why and what follows; a file that only could not be
    // opened stays where it is.
    const auto refused = folder.getChildFile ("refused.xml");
    ASSERT_TRUE (refused.replaceWithText ("<a>"));
    // On true the file has been moved, and one log line gives the prefix, path, the reason's
    // description, the consequence and the aside name.
    EXPECT_TRUE (tesk::refuseUserFile (refused, UnreadableReason::notXml, 0, "test: ", "starting afresh"));
    EXPECT_FALSE (refused.exists());
    EXPECT_TRUE (log.contains ("] test: " + refused.getFullPathName() + " is not XML - starting afresh; kept aside as refused.xml.damaged-"));

    ASSERT_TRUE (refused.replaceWithText ("<a>"));
    // cannotOpen is not treated as damage: the call returns false and the file stays.
    EXPECT_FALSE (tesk::refuseUserFile (refused, UnreadableReason::cannotOpen, 0, "test: ", "for now"));
    EXPECT_TRUE (refused.existsAsFile());
}
