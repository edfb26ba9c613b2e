#pragma once

#include "ScannerWorker.h"

/** The windowless helper application: connects to the pipe named on its command line and
    serves Tesk's requests until the pipe is lost. Started by hand, it explains itself on
    standard error and quits with exit code 1. */
class TeskScannerApplication : public juce::JUCEApplication
{
public:
    TeskScannerApplication() = default;

    const juce::String getApplicationName() override       { return "TeskScanner"; }
    const juce::String getApplicationVersion() override    { return "1.2.1"; }

    /** Message thread. */
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<ScannerWorker> worker;
};
