// Stands in for one start of the host in the quarantine tests: it loads the quarantine (which
// turns markers left by dead processes into strikes), then opens the bundles it is given in
// this process, as the host does when no helper program exists. HOME and TESK_LOG_FILE come
// from the test. Exit code 3 when a bundle was refused as quarantined.

#include "catalogue/InProcessOpening.h"
#include "catalogue/Quarantine.h"

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    int result = 0;

    for (int i = 1; i < argc; ++i)
    {
        const auto path = juce::String::fromUTF8 (argv[i]);

        if (tesk::scan::isQuarantinedBundle (path))
        {
            std::cout << "quarantined " << argv[i] << std::endl;
            result = 3;
            continue;
        }

        const auto types = tesk::scan::openBundleInThisProcess (path);
        std::cout << "opened " << argv[i] << " " << types.size() << std::endl;
    }

    return result;
}
