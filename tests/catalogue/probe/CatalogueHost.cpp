// Stands in for one start of the host in the quarantine tests: it loads the quarantine (which
// turns markers left by dead processes into strikes), then opens the bundles it is given in
// this process, as the host does when no helper program exists. HOME and TESK_LOG_FILE come
// from the test. Exit code 3 when a bundle was refused as quarantined.
// With "--helper <program>" first, bundles go to that helper program instead, as in Tesk.

#include "catalogue/BundleEnumeration.h"
#include "catalogue/HelperProgram.h"
#include "catalogue/InProcessOpening.h"
#include "catalogue/Quarantine.h"

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    int result = 0;
    int first = 1;

    if (argc > 2 && juce::String (argv[1]) == "--helper")
    {
        tesk::scan::setHelperExecutableForTesting (juce::File (juce::String::fromUTF8 (argv[2])));
        tesk::scan::setHelperCountForTesting (1);

        for (int i = 3; i < argc; ++i)
        {
            bool fromCache = false;
            const auto types = tesk::scan::enumerateBundleCached (juce::String::fromUTF8 (argv[i]), fromCache, {}, 0);
            std::cout << "opened " << argv[i] << " " << types.size() << std::endl;
        }

        return 0;
    }

    for (int i = first; i < argc; ++i)
    {
        const auto path = juce::String::fromUTF8 (argv[i]);

        if (tesk::scan::isQuarantinedBundle (path))
        {
            std::cout << "quarantined " << argv[i] << std::endl;
            result = 3;
            continue;
        }

        const auto types = tesk::scan::openBundleInThisProcess (path);
        std::cout << "opened " << argv[i] << " " << (types.has_value() ? types->size() : 0) << std::endl;
    }

    return result;
}
