// The saved-state document as plain data: what reading clamps and filters, the written layout,
// the plug-in state's base-64 text and the host's wrapped block.

#include "engine/ChainState.h"

#include <gtest/gtest.h>

namespace
{
    // When the text does not parse, this records a test failure naming the text, and it still
    // returns the null result.
    std::unique_ptr<juce::XmlElement> xml (const juce::String& text)
    {
        auto e = juce::parseXML (text);
        EXPECT_NE (e, nullptr) << text;
        return e;
    }

    tesk::ChainStateReading read (const juce::String& text)
    {
        return tesk::readChainState (*xml (text));
    }

    // A PLUGIN element with a name, the VST3 format and a non-blank file path built from the name.
    // The reader keeps such a slot unless the name is one it refuses.
    juce::String goodPlugin (const juce::String& name = "Echo")
    {
        return "<PLUGIN name=\"" + name + "\" format=\"VST3\" file=\"/plugins/" + name + ".vst3\"/>";
    }

    // Single line and no header, so a whole written document can be compared as one string.
    juce::String singleLine (const juce::XmlElement& e)
    {
        return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }
}

TEST (ChainState, SlotSettingsAreClampedAndMappedOnReading)
{
    struct Row { const char* attributes; float trim; int bands; float xlo, xhi; int slope; };
    // Defaults are trim 1, bands 7, xlo 200, xhi 2000 and slope 2. Trim is held to 0.001..1000,
    // and text that is not a number, nan and inf all give 0.001. Crossovers are held to 20..22000
    // but not swapped into order. Slope maps 6 or less to 0, 7..12 to 1 and above 12 to 2, so "-3"
    // and "steep" give 0.
    const Row rows[] = {
        { "",                               1.0f,     7, 200.0f,   2000.0f,  2 },
        { "trim=\"0.0005\"",                0.001f,   7, 200.0f,   2000.0f,  2 },
        { "trim=\"5000\"",                  1000.0f,  7, 200.0f,   2000.0f,  2 },
        { "trim=\"0.25\"",                  0.25f,    7, 200.0f,   2000.0f,  2 },
        { "trim=\"loud\"",                  0.001f,   7, 200.0f,   2000.0f,  2 },
        { "trim=\"nan\"",                   0.001f,   7, 200.0f,   2000.0f,  2 },
        { "trim=\"inf\"",                   0.001f,   7, 200.0f,   2000.0f,  2 },
        { "bands=\"8\"",                    1.0f,     7, 200.0f,   2000.0f,  2 },
        { "bands=\"0\"",                    1.0f,     7, 200.0f,   2000.0f,  2 },
        { "bands=\"13\"",                   1.0f,     5, 200.0f,   2000.0f,  2 },
        { "bands=\"-1\"",                   1.0f,     7, 200.0f,   2000.0f,  2 },
        { "bands=\"low\"",                  1.0f,     7, 200.0f,   2000.0f,  2 },
        { "xlo=\"5\" xhi=\"30000\"",        1.0f,     7, 20.0f,    22000.0f, 2 },
        { "xlo=\"3000\" xhi=\"500\"",       1.0f,     7, 3000.0f,  500.0f,   2 },   // not put in order
        { "xlo=\"nan\" xhi=\"-inf\"",       1.0f,     7, 20.0f,    20.0f,    2 },   // a NaN never reaches the splitter
        { "xlo=\"hz\"",                     1.0f,     7, 20.0f,    2000.0f,  2 },
        { "slope=\"6\"",                    1.0f,     7, 200.0f,   2000.0f,  0 },
        { "slope=\"7\"",                    1.0f,     7, 200.0f,   2000.0f,  1 },
        { "slope=\"12\"",                   1.0f,     7, 200.0f,   2000.0f,  1 },
        { "slope=\"13\"",                   1.0f,     7, 200.0f,   2000.0f,  2 },
        { "slope=\"-3\"",                   1.0f,     7, 200.0f,   2000.0f,  0 },
        { "slope=\"steep\"",                1.0f,     7, 200.0f,   2000.0f,  0 },
        { "TRIM=\"0.5\" Bands=\"1\"",       1.0f,     7, 200.0f,   2000.0f,  2 },   // attribute names are exact
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.attributes);
        const auto reading = read ("<TESK_STATE><SLOT " + juce::String (row.attributes) + ">" + goodPlugin() + "</SLOT></TESK_STATE>");
        ASSERT_TRUE (reading.chain.has_value());
        ASSERT_EQ (reading.chain->slots.size(), 1u);
        const auto& slot = reading.chain->slots[0];
        // Exact float comparisons work because each expected value is either a bound or a value
        // parsed exactly.
        EXPECT_EQ (slot.trim, row.trim);
        EXPECT_EQ (slot.bands, row.bands);
        EXPECT_EQ (slot.xlo, row.xlo);
        EXPECT_EQ (slot.xhi, row.xhi);
        EXPECT_EQ (slot.slope, row.slope);
    }

    // A missing preset attribute reads as an empty name, and bypassed="0" reads as false.
    const auto reading = read ("<TESK_STATE><SLOT bypassed=\"1\" preset=\"Warm Hall\">" + goodPlugin() + "</SLOT>"
                               "<SLOT bypassed=\"0\">" + goodPlugin() + "</SLOT></TESK_STATE>");
    EXPECT_TRUE (reading.chain->slots[0].bypassed);
    EXPECT_EQ (reading.chain->slots[0].presetName, "Warm Hall");
    EXPECT_FALSE (reading.chain->slots[1].bypassed);
    EXPECT_EQ (reading.chain->slots[1].presetName, "");
}

TEST (ChainState, OnlyTeskDocumentsAndSlotsWithALoadablePluginOfAnotherProductAreKept)
{
    struct Row { juce::String document; bool isChain; juce::StringArray keptNames; };
    // The root and slot tags are matched without regard to case, so lowercase "tesk_state" and
    // "slot" are accepted. A slot needs a PLUGIN element with a name and a non-blank file;
    // "PLUGINS" does not count. Names and files that the reader refuses are dropped in any letter
    // case. Of two PLUGIN elements the last usable one wins: "Tesk" then "After" keeps "After",
    // and "First" then "Second" keeps "Second". A PLUGIN outside any SLOT is ignored.
    const Row rows[] = {
        { "<OTHER>" + goodPlugin() + "</OTHER>",                                                false, {} },
        { "<tesk_state><slot>" + goodPlugin ("Lower") + "</slot></tesk_state>",                 true,  { "Lower" } },
        { "<TESK_STATE><SLOT/><SLOT bypassed=\"1\"></SLOT></TESK_STATE>",                        true,  {} },
        { "<TESK_STATE><SLOT><PLUGIN/></SLOT></TESK_STATE>",                                    true,  {} },
        { "<TESK_STATE><SLOT><PLUGIN name=\"No File\" file=\"  \"/></SLOT></TESK_STATE>",       true,  {} },
        { "<TESK_STATE><SLOT><PLUGINS name=\"A\" file=\"/p/A.vst3\"/></SLOT></TESK_STATE>",     true,  {} },
        { "<TESK_STATE><SLOT>" + goodPlugin ("tEsK") + "</SLOT></TESK_STATE>",                  true,  {} },
        { "<TESK_STATE><SLOT>" + goodPlugin ("QUILLOW") + "</SLOT></TESK_STATE>",               true,  {} },
        { "<TESK_STATE><SLOT><PLUGIN name=\"Chain\" file=\"/p/Tesk.vst3\"/></SLOT></TESK_STATE>", true, {} },
        { "<TESK_STATE><SLOT><PLUGIN name=\"Chain\" file=\"C:\\VST3\\quillow.vst3\"/></SLOT></TESK_STATE>", true, {} },
        { "<TESK_STATE><SLOT>" + goodPlugin ("Tesk") + goodPlugin ("After") + "</SLOT></TESK_STATE>",  true, { "After" } },
        { "<TESK_STATE><SLOT>" + goodPlugin ("First") + goodPlugin ("Tesk") + "</SLOT></TESK_STATE>",  true, { "First" } },
        { "<TESK_STATE><SLOT>" + goodPlugin ("First") + goodPlugin ("Second") + "</SLOT></TESK_STATE>", true, { "Second" } },
        { "<TESK_STATE><NOTE/><SLOT>" + goodPlugin ("A") + "<EXTRA/></SLOT>" + goodPlugin ("Loose")
              + "<SLOT>" + goodPlugin ("B") + "</SLOT></TESK_STATE>",                            true,  { "A", "B" } },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.document);
        const auto reading = read (row.document);
        ASSERT_EQ (reading.chain.has_value(), row.isChain);

        if (! row.isChain)
            continue;

        juce::StringArray names;

        for (auto& slot : reading.chain->slots)
            names.add (slot.description.name);

        EXPECT_EQ (names, row.keptNames);
        // Dropping these slots is silent: none of them adds a problem.
        EXPECT_TRUE (reading.problems.isEmpty());
    }
}

TEST (ChainState, LevelMatchAndExpandedIndexAreReadAsWritten)
{
    struct Row { const char* document; std::optional<bool> matchOn; int expandedIndex; };
    // With no LEVEL_MATCH element the value is unset. An element without an "on" attribute reads
    // as on. When there are two, the last one wins. A missing expandedIndex reads as -1.
    const Row rows[] = {
        { "<TESK_STATE/>",                                                              std::nullopt, -1 },
        { "<TESK_STATE expandedIndex=\"2\"><LEVEL_MATCH on=\"0\"/></TESK_STATE>",       false,        2 },
        { "<TESK_STATE><LEVEL_MATCH/></TESK_STATE>",                                    true,         -1 },
        { "<TESK_STATE><LEVEL_MATCH on=\"0\"/><LEVEL_MATCH on=\"1\"/></TESK_STATE>",    true,         -1 },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.document);
        const auto reading = read (row.document);
        ASSERT_TRUE (reading.chain.has_value());
        EXPECT_EQ (reading.chain->matchOn, row.matchOn);
        EXPECT_EQ (reading.chain->expandedIndex, row.expandedIndex);
        EXPECT_TRUE (reading.chain->slots.empty());
    }
}

TEST (ChainState, WritesItsFixedLayoutAndReadsItBack)
{
    juce::MemoryBlock state;
    // Eight bytes, including a zero and a 0xff byte, so the hosted state has to survive base-64 as
    // binary data.
    state.append ("\x00\x01state\xff", 8);

    juce::PluginDescription echo;
    echo.name = "Echo";
    echo.pluginFormatName = "VST3";
    echo.fileOrIdentifier = "/plugins/Echo.vst3";

    tesk::SavedSlot banded;
    banded.description = echo;
    banded.state = state;
    banded.presetName = "Warm";
    banded.trim = 0.5f;
    banded.bypassed = true;
    banded.bands = 3;
    banded.xlo = 150.0f;
    banded.xhi = 3000.5f;
    banded.slope = 1;

    // A slot whose plug-in never loaded goes out with its PLUGIN element exactly as it came.
    tesk::SavedSlot kept;
    // A lowercase tag and an unknown attribute, both of which must come back unchanged in the
    // written document.
    kept.pluginXml = xml ("<plugin name=\"Gone\" file=\"/plugins/Gone.vst3\" fromANewerVersion=\"yes\"/>");
    kept.description.loadFromXml (*kept.pluginXml);

    tesk::ChainState chain;
    chain.matchOn = false;
    chain.expandedIndex = 1;
    chain.slots = { banded, kept };

    const auto written = tesk::writeChainState (chain);
    // The attribute order is fixed. Slope 1 is written as "12" and xlo as "150.0". The kept slot
    // writes only bypassed and its original element. Its state is empty, and its other settings
    // are at their defaults.
    EXPECT_EQ (singleLine (*written),
               "<TESK_STATE version=\"1\" expandedIndex=\"1\"><LEVEL_MATCH on=\"0\"/>"
               "<SLOT bypassed=\"1\" trim=\"0.5\" preset=\"Warm\" bands=\"3\" xlo=\"150.0\" xhi=\"3000.5\" slope=\"12\">"
               + singleLine (*echo.createXml()) + "<HOSTED_STATE>" + state.toBase64Encoding() + "</HOSTED_STATE></SLOT>"
               "<SLOT bypassed=\"0\"><plugin name=\"Gone\" file=\"/plugins/Gone.vst3\" fromANewerVersion=\"yes\"/></SLOT>"
               "</TESK_STATE>");

    // A slot on every band leaves its crossovers out, and the match is on when unknown.
    tesk::ChainState plain;
    plain.slots = { kept };
    plain.slots[0].xlo = 500.0f;
    // expandedIndex is left out when unset. The version attribute is written every time.
    EXPECT_EQ (singleLine (*tesk::writeChainState (plain)),
               "<TESK_STATE version=\"1\"><LEVEL_MATCH on=\"1\"/>"
               "<SLOT bypassed=\"0\"><plugin name=\"Gone\" file=\"/plugins/Gone.vst3\" fromANewerVersion=\"yes\"/></SLOT></TESK_STATE>");

    const auto back = tesk::readChainState (*written);
    ASSERT_TRUE (back.chain.has_value());
    ASSERT_EQ (back.chain->slots.size(), 2u);
    EXPECT_EQ (back.chain->matchOn, false);
    EXPECT_EQ (back.chain->expandedIndex, 1);

    const auto& first = back.chain->slots[0];
    EXPECT_EQ (first.state, state);
    EXPECT_EQ (first.presetName, "Warm");
    EXPECT_EQ (first.trim, 0.5f);
    EXPECT_TRUE (first.bypassed);
    EXPECT_EQ (first.bands, 3);
    EXPECT_EQ (first.xlo, 150.0f);
    EXPECT_EQ (first.xhi, 3000.5f);
    EXPECT_EQ (first.slope, 1);
    // The description is rebuilt from the written PLUGIN element and compared with isDuplicateOf.
    EXPECT_TRUE (first.description.isDuplicateOf (echo));

    // The kept element is read back as pluginXml. The slot had no HOSTED_STATE, so its state stays
    // empty.
    EXPECT_TRUE (back.chain->slots[1].pluginXml->isEquivalentTo (kept.pluginXml.get(), false));
    EXPECT_TRUE (back.chain->slots[1].state.isEmpty());
}

// Hosted state is text of the form "size.characters", as MemoryBlock::toBase64Encoding writes it.
// The size must be plain digits with no sign or space. The character count must fit that size
// exactly, and every character must be a base-64 character. White space between the characters is
// allowed.
TEST (ChainState, HostedStateTextIsCheckedBeforeItIsDecoded)
{
    juce::MemoryBlock bytes;

    for (int i = 0; i < 1000; ++i)
        bytes.append (&i, 1);

    const auto good = bytes.toBase64Encoding();
    // Everything after the first ".", without the size.
    const auto characters = good.fromFirstOccurrenceOf (".", false, false);

    struct Row { juce::String text; bool ok; size_t size; };
    const Row rows[] = {
        { good,                                                         true,  1000 },
        { "1000.\n" + characters.substring (0, 700) + "\r\n  " + characters.substring (700), true, 1000 },
        { "0.",                                                         true,  0 },
        { "",                                                           false, 0 },
        { "AAAA",                                                       false, 0 },
        { ".AAAA",                                                      false, 0 },
        { "-3.AAAA",                                                    false, 0 },
        { "+3.AAAA",                                                    false, 0 },
        { " 3.AAAA",                                                    false, 0 },
        { "3.AAA",                                                      false, 0 },  // 3 bytes take 4 characters
        { "3.AAAAA",                                                    false, 0 },
        { "2000000000.AAAA",                                            false, 0 },  // a size the text cannot hold
        { "4294967297.AAAA",                                            false, 0 },
        { "99999999999999999999.AAAA",                                  false, 0 },
        { "1000." + characters.replaceSection (10, 1, "!"),             false, 0 },
        { "1000." + characters.replaceSection (10, 1, juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))), false, 0 },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.text.substring (0, 40));
        juce::MemoryBlock block;
        // The block starts at 17 bytes. Every row then checks that decoding sets its size: to 0 on
        // failure and to the decoded length on success.
        block.setSize (17);
        EXPECT_EQ (tesk::decodeHostedState (row.text, block), row.ok);
        EXPECT_EQ (block.getSize(), row.size);

        if (row.ok && row.size == 1000)
            EXPECT_EQ (block, bytes);
    }

    // Reading a slot with a damaged state keeps the slot, without its state, and says so;
    // a later HOSTED_STATE replaces an earlier one.
    const auto reading = read ("<TESK_STATE><SLOT>" + goodPlugin ("Echo") + "<HOSTED_STATE>2000000000.AAAA</HOSTED_STATE></SLOT>"
                               "<SLOT><HOSTED_STATE>2000000000.AAAA</HOSTED_STATE><HOSTED_STATE>  " + good + "  </HOSTED_STATE>"
                               + goodPlugin ("Delay") + "</SLOT></TESK_STATE>");
    // The damaged first slot is kept without its state. In the second slot the later, good
    // HOSTED_STATE, padded with spaces, replaces the damaged one and reports nothing. A
    // HOSTED_STATE may come before the PLUGIN element.
    ASSERT_EQ (reading.chain->slots.size(), 2u);
    EXPECT_TRUE (reading.chain->slots[0].state.isEmpty());
    EXPECT_EQ (reading.chain->slots[1].state, bytes);
    EXPECT_EQ (reading.problems, juce::StringArray ("state: the saved plug-in state of \"Echo\" is damaged - it starts without it"));
}

TEST (ChainState, TheHostsBlockIsUnwrappedWithoutTrustingIt)
{
    const auto wrap = [] (const juce::String& text)
    {
        // The framework's layout: mark, text length, the text and a terminating zero.
        juce::MemoryOutputStream out;
        // A 32-bit mark, then the text length, the UTF-8 text and a zero.
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    juce::MemoryBlock framework;
    juce::AudioProcessor::copyXmlToBinary (*xml ("<TESK_STATE version=\"1\"/>"), framework);

    auto truncated = wrap ("<TESK_STATE><LEVEL_MATCH on=\"0\"/></TESK_STATE>");
    truncated.setSize (truncated.getSize() - 20);

    auto longer = wrap ("<TESK_STATE/>");
    // The second 32-bit word is the length field. The unwrapping still finds the document because
    // it does not rely on that length.
    static_cast<juce::uint32*> (longer.getData())[1] = 0x7fffffff;     // claims far more than it holds

    const auto deep = juce::String::repeatedString ("<A>", 100000) + juce::String::repeatedString ("</A>", 100000);

    using R = tesk::UnreadableReason;
    struct Row { const char* label; juce::MemoryBlock block; const char* root; R reason; };
    const Row rows[] = {
        { "the framework's own block", framework,                              "TESK_STATE", R::none },
        { "a length beyond the block", longer,                                 "TESK_STATE", R::none },
        { "cut short",                 truncated,                              nullptr,      R::none },
        { "plain XML text",            juce::MemoryBlock ("<TESK_STATE/>", 13), nullptr,     R::none },
        { "a zero length",             wrap (""),                              nullptr,      R::none },
        { "not XML",                   wrap ("not xml at all"),                nullptr,      R::none },
        { "nested without end",        wrap (deep),                            nullptr,      R::tooDeep },
        { "a document type",           wrap ("<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>"), nullptr, R::hasDoctype },
        { "eight bytes",               juce::MemoryBlock (framework.getData(), 8), nullptr,  R::none },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        // Starts at a value that no row expects, so each row proves the reason was written.
        auto reason = R::tooLarge;
        const auto document = tesk::unwrapStateBlock (row.block.getData(), (int) row.block.getSize(), &reason);
        // Only the deep and document-type rows give a reason. A block that is cut short, plain
        // text without the wrapping, an empty text, text that is not XML and the bare 8-byte
        // header all give none.
        EXPECT_EQ (reason, row.reason);

        if (row.root == nullptr)
            EXPECT_EQ (document, nullptr);
        else
            EXPECT_TRUE (document != nullptr && document->getTagName() == row.root);
    }

    // Null data or a negative size gives null. The reason pointer may be left out.
    EXPECT_EQ (tesk::unwrapStateBlock (nullptr, 100), nullptr);
    EXPECT_EQ (tesk::unwrapStateBlock (framework.getData(), -1), nullptr);
}
