/*
 * Builds and writes the key=value result file of an installation. resultFile resolves the file
 * from TESK_RESULT_FILE, resultFileText formats the report using formatProbeLevel, and
 * writeResultFile joins the two.
 */
#include "engine/ResultFile.h"

#include <cmath>
#include <cstdio>

namespace tesk
{
juce::String formatProbeLevel (double level)
{
    // Non-finite levels are spelled out here, so their text does not depend on how the C library
    // prints them with %.8f.
    if (std::isnan (level))
        return "nan";

    if (std::isinf (level))
        return level < 0 ? "-inf" : "inf";

    char text[64];
    // For example, 0.5 gives "0.50000000" and 1e-9 gives "0.00000000".
    std::snprintf (text, sizeof (text), "%.8f", level);
    return text;
}

juce::String resultFileText (const InstallReport& report)
{
    const juce::StringArray lines {
        "plugin=" + report.pluginName,
        "manufacturer=" + report.manufacturer,
        "preset=" + report.presetName,
        juce::String ("audioBusesReady=") + (report.busesReady ? "1" : "0"),
        "inputs=" + juce::String (report.inputs),
        "outputs=" + juce::String (report.outputs),
        juce::String ("audioProbeProcessed=") + (report.probe.processed ? "1" : "0"),
        "inputRms=" + formatProbeLevel (report.probe.inputRms),
        "outputRms=" + formatProbeLevel (report.probe.outputRms),
        "differenceRms=" + formatProbeLevel (report.probe.differenceRms)
    };

    juce::String text;

    for (auto& line : lines)
        text << line << "\r\n";

    return text;
}

juce::File resultFile()
{
    // An unset name or one of only spaces means no result file.
    const auto name = juce::SystemStats::getEnvironmentVariable ("TESK_RESULT_FILE", {}).trim();

    if (name.isEmpty())
        return {};

    // A relative name is joined to the working folder; an absolute one is taken as it stands.
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}

void writeResultFile (const juce::File& file, const InstallReport& report)
{
    // The parent folder must already exist, and the result of replaceWithData is not checked.
    if (file == juce::File() || ! file.getParentDirectory().isDirectory())
        return;

    const auto text = resultFileText (report);
    file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
}
