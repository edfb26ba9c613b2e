// The audio probe on real test plug-ins hosted in this process.

#include "roll/AudioProbe.h"
#include "support/TestSupport.h"
#include "support/ZooHosting.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace tesk::test;

// Runs the probe at 48 kHz with 512-sample blocks on each case in turn; an ASSERT failure returns
// from the whole test, so any later cases are skipped.
TEST (AudioProbeZoo, MeasuresRealPlugIns)
{
    // outOverIn is the expected ratio of output RMS to input RMS; finite false means only a
    // non-finite output RMS is expected and the ratio is not checked.
    struct Case { const char* bundle; const char* misfitMode; double outOverIn; bool finite; };
    const Case cases[] = {
        { "Zoo Gain",   nullptr,   1.0,  true },     // "Output Gain" at its default of 0 dB
        { "Zoo Misfit", "loud",    10.0, true },
        { "Zoo Misfit", "silence", 0.0,  true },
        { "Zoo Misfit", "nan",     0.0,  false },
    };

    for (auto& c : cases)
    {
        // Constructed before instantiateZoo so the instance is created with the mode in place;
        // std::nullopt stands for no mode at all.
        ScopedEnv mode ("ZOO_MISFIT_MODE", c.misfitMode == nullptr ? std::nullopt
                                                                   : std::optional<juce::String> (c.misfitMode));
        auto instance = instantiateZoo (c.bundle);
        ASSERT_NE (instance, nullptr) << c.bundle;

        const auto result = tesk::roll::probeHostedAudio (*instance, 48000.0, 512);
        // The row label always has a space after the bundle, even when there is no mode.
        const auto row = juce::String (c.bundle) + " " + (c.misfitMode ? c.misfitMode : "");

        EXPECT_TRUE (result.processed) << row;
        // 0.2 / √2 ≈ 0.141 is the RMS a sine of peak 0.2 gives.
        EXPECT_NEAR (result.inputRms, 0.2 / std::sqrt (2.0), 0.01) << row;

        // Tolerance is 2% of the ratio plus 0.001: 0.021 at unity, 0.201 at 10, and 0.001 for
        // silence, where only the fixed term is left.
        if (c.finite)
            EXPECT_NEAR (result.outputRms / result.inputRms, c.outOverIn, 0.02 * c.outOverIn + 0.001) << row;
        else
            EXPECT_FALSE (std::isfinite (result.outputRms)) << row;
    }
}
