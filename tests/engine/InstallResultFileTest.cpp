// The result file a fresh installation writes.

#include "engine/ResultFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <limits>

// Every field the text holds is filled here; levels are written with eight decimals, so
// 0.141421356237 rounds to 0.14142136 and 1.0e-9 shows as 0.00000000, while the spaces around the
// manufacturer are kept as given.
TEST (InstallResultFile, TenCrLfLinesWithEightDecimalLevels)
{
    tesk::InstallReport report;
    report.pluginName = "Zoo Gain";
    report.manufacturer = " Zoo Audio ";
    report.presetName = "Init";
    report.busesReady = true;
    report.inputs = 2;
    report.outputs = 2;
    report.probe.processed = true;
    report.probe.inputRms = 0.5;
    report.probe.outputRms = 0.141421356237;
    report.probe.differenceRms = 1.0e-9;

    EXPECT_EQ (tesk::resultFileText (report),
               "plugin=Zoo Gain\r\n"
               "manufacturer= Zoo Audio \r\n"
               "preset=Init\r\n"
               "audioBusesReady=1\r\n"
               "inputs=2\r\n"
               "outputs=2\r\n"
               "audioProbeProcessed=1\r\n"
               "inputRms=0.50000000\r\n"
               "outputRms=0.14142136\r\n"
               "differenceRms=0.00000000\r\n");
}

TEST (InstallResultFile, LevelsWithoutExponentAndNonFiniteByName)
{
    struct Row { double level; const char* text; };
    // Large levels keep all their integer digits rather than switching to exponent form: 12345.678
    // becomes 12345.67800000. 1e-12 rounds to zero, and NaN and infinity are written by name.
    const Row rows[] = {
        { 0.0, "0.00000000" }, { 0.5, "0.50000000" }, { 12345.678, "12345.67800000" }, { 1e-12, "0.00000000" },
        { std::numeric_limits<double>::quiet_NaN(), "nan" }, { std::numeric_limits<double>::infinity(), "inf" },
    };

    for (auto& r : rows)
        EXPECT_EQ (tesk::formatProbeLevel (r.level), r.text) << r.level;
}

TEST (InstallResultFile, ReplacesTheWholeFileButNeverMakesItsFolder)
{
    const auto folder = tesk::test::makeTempFolder ("result");
    const auto file = folder.getChildFile ("result.txt");
    // This text is longer than the new result, so any tail left over by a partial overwrite would
    // make the comparison fail.
    file.replaceWithText ("an older and much longer result that must go entirely\n");

    tesk::InstallReport report;
    report.pluginName = "Zoo Delay";
    tesk::writeResultFile (file, report);
    EXPECT_EQ (file.loadFileAsString(), tesk::resultFileText (report));

    // The folder "missing" does not exist; the write returns without creating it.
    const auto nowhere = folder.getChildFile ("missing/result.txt");
    tesk::writeResultFile (nowhere, report);
    EXPECT_FALSE (nowhere.getParentDirectory().exists());
}
