/*
 * Returns the first pipe argument. It is rewritten only when its path holds a blank or control
 * character and is absolute. Example: prefix + "/tmp/a b/pipe" moves the working folder to "/tmp/a
 * b" and becomes prefix + "/proc/self/cwd/pipe".
 */
#include "WorkerCommandLine.h"
#include "../plugin/catalogue/HelperProtocol.h"

#include <unistd.h>

juce::String workerCommandLine (const juce::StringArray& arguments)
{
    const juce::String prefix (tesk::scan::protocol::pipeArgumentPrefix);

    for (auto& argument : arguments)
    {
        if (! argument.startsWith (prefix))
            continue;

        const auto path = argument.substring (prefix.length());
        bool hasBlank = false;

        for (auto c : path)
            hasBlank = hasBlank || c <= ' ';

        if (! hasBlank || ! juce::File::isAbsolutePath (path))
            return argument;

        const juce::File pipe (path);

        // If the folder change fails, the argument is passed on unchanged.
        if (::chdir (pipe.getParentDirectory().getFullPathName().toRawUTF8()) != 0)
            return argument;

        return prefix + "/proc/self/cwd/" + pipe.getFileName();
    }

    return {};
}
