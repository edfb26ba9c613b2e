/*
 * Checks how a plug-in type's name and category map to a family, and how families convert to and
 * from their lower-case names. familyOf reads the category tokens first and falls back to name
 * keywords only when no token decides; familyName and familyForToken convert between the enum and
 * its text.
 */
#include "roll/Family.h"

#include <gtest/gtest.h>

using tesk::roll::Family;

TEST (Family, FromNameAndCategory)
{
    struct Case { const char* name; const char* category; Family expected; };
    // Tokens are trimmed and lower-cased before matching, and among utility tokens the first one
    // wins: Mastering|Analyzer gives mastering, Analyzer|Mastering gives analysis.
    const Case cases[] = {
        // category tokens: a musical token beats a utility one wherever it stands
        { "Comp", "Fx|Mastering|Dynamics", Family::dynamics },
        { "Thing", "Fx|Mastering|Analyzer", Family::mastering },
        { "Thing", "Fx|Analyzer|Mastering", Family::analysis },
        { "Thing", "Fx| Delay ", Family::delay },
        { "Thing", "FX|REVERB", Family::reverb },
        { "Thing", "Fx|Pitch Shift", Family::pitch },
        { "Thing", "Fx|Channel Strip", Family::dynamics },
        { "Thing", "Fx|Up-Downmix", Family::spatial },
        { "Thing", "Fx|Network", Family::tools },
        { "Thing", "Fx|Analyser", Family::analysis },
        { "Reverb Box", "Fx|Tools", Family::tools },          // a utility token beats the name
        { "Thing", "Fx||Filter", Family::filter },             // empty tokens match nothing
        { "Thing", "Fx|Pitch", Family::other },                // only "pitch shift" is a token
        // name keywords, first row wins
        { "Tape Echo", "Fx", Family::delay },
        { "Big Bitcrusher", "Fx", Family::exotic },
        { "Crusher", "Fx", Family::distortion },
        { "Stereo Widener", "Fx", Family::spatial },
        { "Something", "Fx", Family::other },
        { "Plate Delay", "Fx", Family::reverb },
        { "Reverb Delay", "Fx", Family::reverb },
        { "De-Esser", "Fx|Dynamics", Family::dynamics },       // category before name
        { "De-Esser", "", Family::restoration },
        { "Spectrum Reverb", "", Family::analysis },
        { "Tape Saturator", "", Family::distortion },
        { "Glitch Filter", "", Family::filter },
        { "Limiter Compressor", "", Family::dynamics },
        { "Mid/Side EQ", "", Family::spatial },
        { "Equalizer", "", Family::eq },
        { "EQ", "", Family::other },
        { "SPRING TANK", "Fx", Family::reverb },
        { "", "", Family::other },
    };

    // Name matching ignores case and finds keywords inside words; the expectations show reverb
    // checked before delay, an exotic word before distortion, analysis before reverb, and that
    // "Equalizer" is a keyword while a bare "EQ" is not.
    for (auto& c : cases)
        EXPECT_EQ (tesk::roll::familyOf (c.name, c.category), c.expected)
            << c.name << " / " << c.category;
}

TEST (Family, NamesAndTokens)
{
    // Indexed by the enum's underlying value, 0 to 14, so this list must follow the enum's order.
    const char* const names[] = { "reverb", "delay", "modulation", "distortion", "pitch",
                                  "filter", "exotic", "spatial", "dynamics", "eq", "other",
                                  "mastering", "tools", "restoration", "analysis" };
    for (int i = 0; i < 15; ++i)
        EXPECT_STREQ (tesk::roll::familyName ((Family) i), names[i]);

    // Any value outside 0 to 14, above or below, falls back to "other".
    EXPECT_STREQ (tesk::roll::familyName ((Family) 15), "other");
    EXPECT_STREQ (tesk::roll::familyName ((Family) -1), "other");

    // tokens are compared exactly: the caller lower-cases and trims
    auto family = Family::eq;
    // On no exact match familyForToken returns false and leaves its out-parameter untouched; on a
    // match it sets it.
    EXPECT_FALSE (tesk::roll::familyForToken ("Delay", family));
    EXPECT_FALSE (tesk::roll::familyForToken (" delay", family));
    EXPECT_EQ (family, Family::eq);
    EXPECT_TRUE (tesk::roll::familyForToken ("surround", family));
    EXPECT_EQ (family, Family::spatial);
}
