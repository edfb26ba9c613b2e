/*
 * Table checks for the parameter classifier. classifyParameter sorts a parameter by its name and
 * ID into leaveAlone, soundShaping or other. looksLikeLevelControl judges a text that callers have
 * already prepared. Every row runs on its own and a failure prints its inputs, so one bad row does
 * not hide the rest.
 */
#include "roll/ParameterClasses.h"

#include <gtest/gtest.h>

using namespace tesk::roll::ParameterClass;

TEST (ParameterClasses, Classify)
{
    // id is the parameter's ID. Most rows leave it empty so that the name alone decides the class.
    struct Case { const char* name; const char* id; int expected; };
    const Case cases[] = {
        { "Output Gain", "", leaveAlone },
        { "Drive Gain", "", soundShaping },
        { "Gain", "", leaveAlone },
        { "Input Level", "", soundShaping },
        { "Auto Gain", "", leaveAlone },
        { "Makeup", "", leaveAlone },
        { "Trim", "", leaveAlone },
        { "Out", "", leaveAlone },
        { "Outer Space", "", other },
        { "Bypass", "", leaveAlone },
        { "Oversampling", "", leaveAlone },
        { "GUI Size", "", leaveAlone },
        { "Preset Select", "", leaveAlone },
        { "Randomize", "", leaveAlone },
        { "Key Input", "", leaveAlone },
        { "Side-chain Source", "", leaveAlone },
        { "Q", "", soundShaping },
        { "EQ", "", other },
        { "Meter", "", leaveAlone },
        { "Meter Speed", "", soundShaping },
        { "Mix", "", soundShaping },
        { "Remix Amount", "", soundShaping },
        { "Bit Depth", "", soundShaping },
        { "Orbit", "", soundShaping },
        { "Master Level", "", leaveAlone },
        { "Global Gain", "", leaveAlone },
        { "Ceiling (dB)", "", leaveAlone },
        { "Main", "", other },
        { "GUI", "", leaveAlone },
        { "Threshold", "", soundShaping },
        { "Sidechain HPF", "", other },
        { "Décay", "", other },                       // accented letters are dropped: "dcay"
        // the ID decides when the name prepares to nothing, and may only hold a name back
        { "---", "", other },
        { "\xe9\x9f\xb3\xe9\x87\x8f", "drive", soundShaping },
        { "!!", "output_volume", leaveAlone },
        { "Cutoff", "bypass", leaveAlone },
        { "Param 7", "7", other },
        { "Param 7", "ratio", soundShaping },
        { "", "", other },
    };

    // fromUTF8 turns the byte strings into Unicode text, which the accented and non-Latin rows
    // need. The streamed name and ID label any failing row.
    for (auto& c : cases)
        EXPECT_EQ (tesk::roll::classifyParameter (juce::String::fromUTF8 (c.name), c.id), c.expected)
            << c.name << " / " << c.id;
}

TEST (ParameterClasses, LevelControl)
{
    struct Case { const char* text; bool expected; };
    // The rows come in pairs such as out and outer, or master and mastertone: a text that merely
    // starts with or holds a level word is not a level control. drivegain and inputlevel are
    // refused even though they end in one.
    const Case cases[] = {
        { "outputgain", true }, { "drivegain", false }, { "gain", true }, { "level", true },
        { "inputlevel", false }, { "autogain", true }, { "mainlevel", true },
        { "volume2", true }, { "compensation", true }, { "out", true }, { "outer", false },
        { "master", true }, { "mastertone", false }, { "output", true },
        { "Output", false },     // the text is used as it comes: callers pass prepared texts
        { "", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (tesk::roll::looksLikeLevelControl (c.text), c.expected) << c.text;
}
