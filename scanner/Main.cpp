#include "TeskScannerApplication.h"
#include "../plugin/catalogue/HelperProtocol.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new TeskScannerApplication();
}

int main (int argc, char* argv[])
{
    // A helper stuck inside a bundle must not outlive the Tesk that started it. Tesk starts its
    // helpers from one thread that lives as long as Tesk does, so this fires only when Tesk goes.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    // Tesk went between starting us and the line above: nobody is left to serve.
    if (argc > 1 && juce::String (argv[1]).startsWith (tesk::scan::protocol::pipeArgumentPrefix) && ::getppid() == 1)
        return 0;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
