/*
 * Checks how readProcessorSettings and readPrefetchSettings turn named text values into settings:
 * the defaults when a name is unset, lenient number parsing that takes a leading number and
 * otherwise reads 0, clamping into fixed ranges, decibel levels turned into linear gains, and
 * switches that only a zero turns off. Almost every case feeds a lookup built from a map, so the
 * process environment is left alone. Only the last test sets real variables through ScopedEnv and
 * reads them through processEnvironment.
 */
#include "engine/ProcessorSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <map>

using tesk::ProcessorSettings;

namespace
{
    // Builds an EnvironmentLookup from a fixed map: a name found in the map yields its text and
    // any other name yields nullopt, which the readers treat as unset. The map is moved into the
    // lambda, so the lookup stays usable after the caller's map is gone.
    tesk::EnvironmentLookup lookupIn (std::map<std::string, juce::String> vars)
    {
        return [vars = std::move (vars)] (const char* name) -> std::optional<juce::String>
        {
            if (auto it = vars.find (name); it != vars.end())
                return it->second;
            return std::nullopt;
        };
    }

    // Reads the processor settings as if exactly these variables were set and no others.
    ProcessorSettings settingsFor (std::map<std::string, juce::String> vars)
    {
        return tesk::readProcessorSettings (lookupIn (std::move (vars)));
    }
}

TEST (Settings, DefaultsWhenNothingIsSet)
{
    // With an empty map every field is at its default. The gains are 10^(dB/20): floorGain 0.001
    // is -60 dB, minGain 0.0631 is about -24 dB, and maxGain 15.85 is about +24 dB.
    const auto s = settingsFor ({});
    EXPECT_TRUE (s.matchEnabled);
    EXPECT_DOUBLE_EQ (s.matchWindowSeconds, 1.5);
    EXPECT_DOUBLE_EQ (s.matchFadeMs, 300.0);
    EXPECT_FLOAT_EQ (s.floorGain, 0.001f);
    EXPECT_NEAR (s.minGain, 0.0631f, 0.0001f);
    EXPECT_NEAR (s.maxGain, 15.85f, 0.01f);
    EXPECT_EQ (s.settleMs, 3000);
    EXPECT_EQ (s.settleCapMs, 12000);
    EXPECT_TRUE (s.arrivalEnabled);
    EXPECT_DOUBLE_EQ (s.arrivalFadeMs, 200.0);
    EXPECT_DOUBLE_EQ (s.arrivalHoldCapSeconds, 10.0);
    EXPECT_EQ (s.maxSlots, 8);
}

TEST (Settings, MaxSlotsTable)
{
    // The slot limit is clamped to 1..16 and parsed leniently. Text that gives no number, such as
    // "abc" or "", reads as 0 and becomes 1. "8.9" is cut down to 8, and a leading space is
    // accepted (" 12" gives 12).
    const std::pair<const char*, int> cases[] = {
        { "0", 1 }, { "1", 1 }, { "-3", 1 }, { "abc", 1 }, { "", 1 }, { " 0 ", 1 },
        { "2", 2 }, { "8.9", 8 }, { " 12", 12 }, { "16", 16 }, { "100", 16 },
    };

    for (auto& [text, expected] : cases)
        EXPECT_EQ (settingsFor ({ { "TESK_MAX_SLOTS", text } }).maxSlots, expected) << "'" << text << "'";
}

TEST (Settings, NumbersAreLenientAndClamped)
{
    struct Case { const char* var; const char* text; double expected; };
    // The window is given in milliseconds and stored in seconds, clamped to 0.1..30 s, so 50 ms
    // becomes 0.1 and 40000 ms becomes 30. The fades are clamped to 0..5000 ms and the hold cap to
    // 1..120 s. Trailing text is ignored, so "2500ms" gives 2.5 s, and NaN or infinite text ends
    // up at the bottom of the range.
    const Case cases[] = {
        { "TESK_MATCH_WINDOW_MS",     "50",     0.1 },
        { "TESK_MATCH_WINDOW_MS",     "40000",  30.0 },
        { "TESK_MATCH_WINDOW_MS",     "nan",    0.1 },     // not a number: 0, then clamped
        { "TESK_MATCH_WINDOW_MS",     "inf",    0.1 },
        { "TESK_MATCH_WINDOW_MS",     "2500ms", 2.5 },
        { "TESK_MATCH_FADE_MS",       "-5",     0.0 },
        { "TESK_MATCH_FADE_MS",       "9000",   5000.0 },
        { "TESK_MATCH_FADE_MS",       "NaN",    0.0 },
        { "TESK_MATCH_FADE_MS",       "-inf",   0.0 },
        { "TESK_ARRIVAL_FADE_MS",     "1e9",    5000.0 },
        { "TESK_ARRIVAL_FADE_MS",     "abc",    0.0 },
        { "TESK_ARRIVAL_HOLD_CAP_MS", "0",      1.0 },
        { "TESK_ARRIVAL_HOLD_CAP_MS", "inf",    1.0 },
        { "TESK_ARRIVAL_HOLD_CAP_MS", "500000", 120.0 },
    };

    for (auto& c : cases)
    {
        const auto s = settingsFor ({ { c.var, c.text } });
        // Picks the field that belongs to the case's variable. The window and the hold cap are
        // read in seconds, the fades in milliseconds.
        const double actual = juce::String (c.var) == "TESK_MATCH_WINDOW_MS" ? s.matchWindowSeconds
                            : juce::String (c.var) == "TESK_MATCH_FADE_MS"   ? s.matchFadeMs
                            : juce::String (c.var) == "TESK_ARRIVAL_FADE_MS" ? s.arrivalFadeMs
                                                                             : s.arrivalHoldCapSeconds;
        EXPECT_DOUBLE_EQ (actual, c.expected) << c.var << "=" << c.text;
    }
}

TEST (Settings, LevelsBecomeGains)
{
    struct Case { const char* var; const char* text; float expected; };
    // Levels are in dB and become gains by 10^(dB*0.05). For the floor, -100 dB or lower gives a
    // gain of exactly 0, while -99 is converted as usual; above that it is clamped at -20 dB, so 0
    // gives 0.1. The minimum is clamped to -60..0 dB (-80 gives 0.001, 6 gives 1.0). The maximum
    // is clamped to 0..+60 dB (-6 gives 1.0, 80 gives 1000).
    const Case cases[] = {
        { "TESK_MATCH_FLOOR_DB", "-100", 0.0f },
        { "TESK_MATCH_FLOOR_DB", "-120", 0.0f },
        { "TESK_MATCH_FLOOR_DB", "-500", 0.0f },
        { "TESK_MATCH_FLOOR_DB", "-99",  std::pow (10.0f, -99.0f * 0.05f) },
        { "TESK_MATCH_FLOOR_DB", "0",    0.1f },
        { "TESK_MATCH_FLOOR_DB", "nan",  0.1f },                 // 0 dB, clamped to -20
        { "TESK_MATCH_MIN_DB",   "-80",  0.001f },
        { "TESK_MATCH_MIN_DB",   "6",    1.0f },
        { "TESK_MATCH_MAX_DB",   "-6",   1.0f },
        { "TESK_MATCH_MAX_DB",   "80",   1000.0f },
    };

    for (auto& c : cases)
    {
        const auto s = settingsFor ({ { c.var, c.text } });
        const float actual = juce::String (c.var) == "TESK_MATCH_FLOOR_DB" ? s.floorGain
                           : juce::String (c.var) == "TESK_MATCH_MIN_DB"   ? s.minGain
                                                                           : s.maxGain;
        // Uses a relative tolerance; for the cases whose expected gain is 0 the tolerance is also
        // 0, so the result must be exactly zero.
        EXPECT_NEAR (actual, c.expected, c.expected * 1.0e-5f) << c.var << "=" << c.text;
    }
}

TEST (Settings, SettleTimes)
{
    struct Case { const char* settle; const char* cap; int settleMs, capMs; };
    // The settle time is clamped to 200..60000 ms and the cap to at most 120000 ms; the cap is
    // then raised to the settle time if it is lower. Tracing the last row: "nan" reads as 0 and
    // becomes 200, while "x" reads as 0 and the cap becomes 1000. With only the cap set to "500",
    // the default settle of 3000 lifts the cap to 3000.
    const Case cases[] = {
        { "5000",  "2000",   5000, 5000 },     // the cap is never below the settle time
        { "50",    nullptr,  200, 12000 },
        { "99999", nullptr,  60000, 60000 },
        { nullptr, "500",    3000, 3000 },
        { nullptr, "999999", 3000, 120000 },
        { "nan",   "x",      200, 1000 },
    };

    for (auto& c : cases)
    {
        std::map<std::string, juce::String> vars;
        if (c.settle != nullptr) vars["TESK_MATCH_SETTLE_MS"] = c.settle;
        if (c.cap != nullptr)    vars["TESK_MATCH_SETTLE_CAP_MS"] = c.cap;

        const auto s = settingsFor (vars);
        EXPECT_EQ (s.settleMs, c.settleMs) << (c.settle ? c.settle : "-") << "/" << (c.cap ? c.cap : "-");
        EXPECT_EQ (s.settleCapMs, c.capMs) << (c.settle ? c.settle : "-") << "/" << (c.cap ? c.cap : "-");
    }
}

TEST (Settings, SwitchesAreOnUnlessZero)
{
    // Only text that parses as zero turns a switch off, with surrounding blanks allowed. Words
    // such as "off" or "false", and the empty string, leave it on.
    const std::pair<const char*, bool> cases[] = {
        { "0", false }, { " 0 ", false }, { "1", true }, { "off", true }, { "false", true }, { "", true },
    };

    for (auto& [text, on] : cases)
    {
        const auto s = settingsFor ({ { "TESK_MATCH", text }, { "TESK_ARRIVAL_MATCH", text } });
        EXPECT_EQ (s.matchEnabled, on) << "'" << text << "'";
        EXPECT_EQ (s.arrivalEnabled, on) << "'" << text << "'";
    }
}

TEST (Settings, PrefetchTable)
{
    struct Row { const char* var; const char* text; bool enabled; int delayMs, batch; };
    // The first row sets no variable and shows the defaults: prefetch on, a delay of 3000 ms and a
    // batch of 0. The delay is clamped to 250..120000 ms and the batch to 0..64. Words that give
    // no number read as 0 and are then clamped.
    const Row rows[] = {
        { nullptr,                  nullptr,          true,  3000,   0 },
        { "TESK_PREFETCH",          " 0 ",            false, 3000,   0 },
        { "TESK_PREFETCH",          "false",          true,  3000,   0 },
        { "TESK_PREFETCH",          "",               true,  3000,   0 },
        { "TESK_PREFETCH_DELAY_MS", "100",            true,  250,    0 },
        { "TESK_PREFETCH_DELAY_MS", "500000",         true,  120000, 0 },
        { "TESK_PREFETCH_DELAY_MS", "soon",           true,  250,    0 },     // no number: 0, then clamped
        { "TESK_PREFETCH_DELAY_MS", "4294967546",     true,  120000, 0 },     // must not wrap to 250
        { "TESK_PREFETCH_DELAY_MS", " 1200ms",        true,  1200,   0 },
        { "TESK_PREFETCH_BATCH",    "100",            true,  3000,   64 },
        { "TESK_PREFETCH_BATCH",    "-5",             true,  3000,   0 },
        { "TESK_PREFETCH_BATCH",    "7",              true,  3000,   7 },
        { "TESK_PREFETCH_BATCH",    "x",              true,  3000,   0 },
    };

    for (auto& row : rows)
    {
        std::map<std::string, juce::String> vars;
        // At most one variable is set per row, so each row changes one field from the defaults.
        if (row.var != nullptr) vars[row.var] = row.text;

        const auto s = tesk::readPrefetchSettings (lookupIn (vars));
        // Labels the failure with the variable and its text, or "(none)" for the defaults row.
        const auto label = juce::String (row.var != nullptr ? row.var : "(none)") + "='" + (row.text != nullptr ? row.text : "") + "'";
        EXPECT_EQ (s.enabled, row.enabled) << label;
        EXPECT_EQ (s.delayMs, row.delayMs) << label;
        EXPECT_EQ (s.batch, row.batch) << label;
    }
}

TEST (Settings, ReadFromTheProcessEnvironment)
{
    // ScopedEnv sets the real variables for the rest of this scope. The window is passed nullopt,
    // and the test expects the 1.5 s default for it.
    tesk::test::ScopedEnv slots ("TESK_MAX_SLOTS", juce::String ("3"));
    tesk::test::ScopedEnv match ("TESK_MATCH", juce::String (" 0 "));
    tesk::test::ScopedEnv window ("TESK_MATCH_WINDOW_MS", std::nullopt);

    // Reads through processEnvironment instead of a map. The three expectations show the slot
    // limit, the switch and the default window coming through it.
    const auto s = tesk::readProcessorSettings (tesk::processEnvironment);
    EXPECT_EQ (s.maxSlots, 3);
    EXPECT_FALSE (s.matchEnabled);
    EXPECT_DOUBLE_EQ (s.matchWindowSeconds, 1.5);
}
