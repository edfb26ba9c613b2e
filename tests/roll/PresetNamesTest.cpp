/*
 * Checks the preset-name helpers against tables of inputs. One table decides which names read as a
 * default preset, and another reduces a product name to a canonical key. A third decides when two
 * product names count as the same product, and the last maps a name to its product code. Each row
 * is printed on failure, so the failing input shows in the report.
 */
#include "roll/PresetNames.h"

#include <gtest/gtest.h>

TEST (PresetNames, DefaultLookingNames)
{
    struct Case { const char* name; bool expected; };
    // The true rows are the default words, alone or followed after a blank by more text, plus
    // empty or blank names. The false rows are near misses: extra letters as in "Defaults", a
    // hyphen as in "Init-Pad", or a leading word as in "My Default".
    const Case cases[] = {
        { "", true }, { "   ", true }, { "Default", true }, { "default state", true }, { "  INIT  ", true },
        { "Initial", true }, { "Initialize", true }, { "initialise", true }, { "Init Pad", true },
        { "Default Reverb", true },
        { "Initialization", false }, { "Defaults", false }, { "Init-Pad", false }, { "Program 3", false },
        { "Big Room", false }, { "My Default", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (tesk::roll::looksLikeDefaultPreset (c.name), c.expected) << "\"" << c.name << "\"";
}

TEST (PresetNames, CanonicalNames)
{
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        { "Glass Keys (Stereo)", "glasskeys" },
        { "GLASS-KEYS", "glasskeys" },
        { "Mono-8", "8" },                    // a filler word goes only as a whole piece
        { "Monolith", "monolith" },
        { "Spectra_Lab.V [x64] {VST3}", "spectralabv" },
        { "Pre/Delay\\Time", "predelaytime" },
        { "Ghz Lohi 3", "lohi3" },
        { "Décor Plugin", "dcor" },          // letters outside a-z are dropped after the split
        { "Mono Stereo Lite", "" },
        { "Tape\tEcho", "tapeecho" },         // only a blank separates; a tab is just dropped
        { "", "" },
    };

    // The text goes in through fromUTF8, so the accented row reaches the function as a real
    // non-ASCII letter and not as raw bytes.
    for (auto& c : cases)
        EXPECT_EQ (tesk::roll::canonicalName (juce::String::fromUTF8 (c.text)), c.expected) << c.text;
}

TEST (PresetNames, ProductNamesMatch)
{
    struct Case { const char* a; const char* b; bool expected; };
    // Each row is run both ways round, so matching must be symmetric. "Supermassive" has to match
    // "Valhalla Supermassive" whichever of the two is given first.
    const Case cases[] = {
        { "Spectra Lab V", "Spectra Lab", true },     // spectralab (10) is inside spectralabv
        { "Jet-8 V", "Jet-8 V4", false },             // jet8v has only 5 characters
        { "Glass Keys (Stereo)", "GLASS-KEYS", true },
        { "Room", "Room", true },                     // equal names match at any length
        { "Roomy", "Room", false },
        { "Stereo", "Mono", false },                  // both empty once the filler words go
        { "", "", false },
        { "ValhallaVintageVerb", "Vintage Verb", true },
        { "Supermassive", "Valhalla Supermassive", true },
    };

    for (auto& c : cases)
    {
        // The order a then b.
        EXPECT_EQ (tesk::roll::productNamesMatch (c.a, c.b), c.expected) << c.a << " / " << c.b;
        // The same pair in the order b then a.
        EXPECT_EQ (tesk::roll::productNamesMatch (c.b, c.a), c.expected) << c.b << " / " << c.a;
    }
}

TEST (PresetNames, GoodhertzProductCodes)
{
    struct Case { const char* name; const char* code; };
    const Case cases[] = {
        { "Ghz Lohi 3", "LH3X" },
        { "Mid/Side Matrix", "MM3X" },        // the longer key comes first
        { "Midside", "MS3X" },
        { "Ghz Vulf Compressor 3", "VC3X" },
        { "CanOpener Studio", "CS3X" },
        { "Good Dither", "DT3X" },
        { "Tone Control", "TC3X" },
        { "Ghz Something Else", "" },
    };

    // An empty code means the name maps to no known product.
    for (auto& c : cases)
        EXPECT_EQ (tesk::roll::goodhertzProductCode (c.name), c.code) << c.name;
}
