/*
 * Runs the helper's start and end. It builds the worker, joins the pipe named by the argument list
 * and greets Tesk. Without a usable pipe argument, it explains itself and quits with 1. shutdown
 * destroys the worker, whose destructor stops and joins the watchdog thread.
 */
#include "TeskScannerApplication.h"
#include "WorkerCommandLine.h"
#include "../plugin/catalogue/HelperProtocol.h"

#include <iostream>

void TeskScannerApplication::initialise (const juce::String& commandLine)
{
    worker = std::make_unique<ScannerWorker>();

    juce::ignoreUnused (commandLine);      // joined with blanks: a pipe path holding one would be cut

    if (! worker->initialiseFromCommandLine (workerCommandLine (getCommandLineParameterArray()),
                                             tesk::scan::protocol::pipeId, 0))
    {
        std::cerr << "TeskScanner is the helper process Tesk uses to open plug-in bundles.\n"
                  << "It is started by Tesk and talks to it over a pipe - there is nothing to run\n"
                  << "here by hand." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // Greeting is sent only after the pipe was joined.
    worker->greet();
}

void TeskScannerApplication::shutdown()
{
    worker.reset();
}

void TeskScannerApplication::systemRequestedQuit()
{
    quit();
}
