/*
 * Turns environment text into clamped processor and prefetch settings. The lookup is passed in, so
 * any source of variables can be read; processEnvironment is the one over the real environment.
 * Reader wraps the lookup: an unset variable takes a fallback text, and flag, number and integer
 * then parse that text leniently before the callers clamp it.
 */
#include "engine/ProcessorSettings.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tesk
{
namespace
{
    struct Reader
    {
        const EnvironmentLookup& lookup;

        juce::String text (const char* name, const char* fallback) const
        {
            auto value = lookup (name);
            // A variable set to empty returns empty text, not the fallback. An empty switch
            // therefore stays on, and an empty number reads as 0.
            return value.has_value() ? *value : juce::String (fallback);
        }

        bool flag (const char* name) const
        {
            // An unset switch reads "1" and is on; any text other than "0", even "false", is on
            // too.
            return text (name, "1").trim() != "0";
        }

        double number (const char* name, const char* fallback) const
        {
            const auto value = text (name, fallback).getDoubleValue();
            // Text that is no number reads as 0, and an infinity or NaN is also forced to 0 before
            // any clamp.
            return std::isfinite (value) ? value : 0.0;
        }

        // Read wide, then held to int: a long run of digits must not wrap into a small value.
        int integer (const char* name, const char* fallback) const
        {
            // For example, "5000000000" becomes 2147483647, which the caller's clamp then brings
            // into its range.
            const auto value = text (name, fallback).getLargeIntValue();
            return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(), value);
        }
    };
}

float decibelsToGainFloat (float decibels) noexcept
{
    // This is 10^(dB/20): -60 dB gives 0.001, -24 dB gives about 0.0631 and 24 dB gives about
    // 15.85.
    return std::pow (10.0f, decibels * 0.05f);
}

std::optional<juce::String> processEnvironment (const char* name)
{
    if (auto* value = std::getenv (name))
        return juce::String::fromUTF8 (value);

    return std::nullopt;
}

ProcessorSettings readProcessorSettings (const EnvironmentLookup& lookup)
{
    const Reader env { lookup };
    ProcessorSettings s;

    s.matchEnabled       = env.flag ("TESK_MATCH");
    // The variable is in milliseconds: 1500 becomes 1.5 s, held to 0.1..30 s.
    s.matchWindowSeconds = juce::jlimit (0.1, 30.0, env.number ("TESK_MATCH_WINDOW_MS", "1500") * 0.001);
    s.matchFadeMs        = juce::jlimit (0.0, 5000.0, env.number ("TESK_MATCH_FADE_MS", "300"));

    const auto floorDb = (float) juce::jlimit (-120.0, -20.0, env.number ("TESK_MATCH_FLOOR_DB", "-60"));
    // The floor is clamped to -120..-20 dB. At -100 dB or below, floorGain is 0, which means no
    // floor; for example, -110 gives 0.
    s.floorGain = floorDb > -100.0f ? decibelsToGainFloat (floorDb) : 0.0f;

    s.minGain = decibelsToGainFloat ((float) juce::jlimit (-60.0, 0.0, env.number ("TESK_MATCH_MIN_DB", "-24")));
    s.maxGain = decibelsToGainFloat ((float) juce::jlimit (0.0, 60.0, env.number ("TESK_MATCH_MAX_DB", "24")));

    s.settleMs    = juce::jlimit (200, 60000, env.integer ("TESK_MATCH_SETTLE_MS", "3000"));
    // The cap is never below the settle time: settle 60000 with cap 12000 gives a cap of 60000.
    s.settleCapMs = juce::jmax (s.settleMs, juce::jlimit (1000, 120000, env.integer ("TESK_MATCH_SETTLE_CAP_MS", "12000")));

    s.arrivalEnabled        = env.flag ("TESK_ARRIVAL_MATCH");
    s.arrivalFadeMs         = juce::jlimit (0.0, 5000.0, env.number ("TESK_ARRIVAL_FADE_MS", "200"));
    s.arrivalHoldCapSeconds = juce::jlimit (1.0, 120.0, env.number ("TESK_ARRIVAL_HOLD_CAP_MS", "10000") * 0.001);

    // Above 16 is held to 16; 1, 0 or any negative count gives a single slot.
    const auto slots = juce::jmin (16, env.integer ("TESK_MAX_SLOTS", "8"));
    s.maxSlots = slots < 2 ? 1 : slots;

    return s;
}

PrefetchSettings readPrefetchSettings (const EnvironmentLookup& lookup)
{
    const Reader env { lookup };
    PrefetchSettings s;

    s.enabled = env.flag ("TESK_PREFETCH");
    s.delayMs = juce::jlimit (250, 120000, env.integer ("TESK_PREFETCH_DELAY_MS", "3000"));
    // Negative values become 0, which prefetchBatchSize treats as sizing by the helpers.
    s.batch   = juce::jlimit (0, 64, env.integer ("TESK_PREFETCH_BATCH", "0"));

    return s;
}
}
