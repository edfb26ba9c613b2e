// Built into the standalone application only. The framework's wrapper reads its settings file
// as soon as its application object starts, before any code of ours runs, and its reader can
// hang on a FIFO, exhaust memory on a link to a device and overflow the stack on nested XML:
// the file is looked at first, while the program's static objects are made.

#include "engine/StandaloneSettings.h"

#include <iostream>     // the log's debug copy goes to std::cerr, which must exist first

namespace
{
    [[maybe_unused]] const bool settingsChecked = []
    {
        tesk::setAsideUnsafeStandaloneSettings (tesk::standaloneSettingsFile (JucePlugin_Name));
        return true;
    }();
}
