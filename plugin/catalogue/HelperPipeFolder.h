#pragma once

#include <juce_core/juce_core.h>

namespace tesk::scan
{
/** The folder one helper connection's two pipes live in: made fresh for the connection, open
    to this user alone (mode 0700), so no other user of the machine can open the pipes or
    read what goes through them. It is removed with the connection.

    It is made under $XDG_RUNTIME_DIR when that is set and usable (a folder of the user's own,
    emptied at logout), otherwise under the temporary folder ($TMPDIR, else /tmp). Its name,
    "tesk-pipes-<pid>-<start time>-XXXXXX", says which process made it: the first pipe folder a
    process makes first removes, from the same base folder, this user's pipe folders whose
    process has gone (a killed Tesk could not remove its own), with the pipes inside them. A
    folder holding anything else is left as it is, and so is anything not named as ours or owned
    by another user.

    Threads: any thread but the audio thread; one object is used by one thread at a time. */
class HelperPipeFolder
{
public:
    /** Makes the folder; check exists(). */
    HelperPipeFolder();

    /** Removes the pipes left inside it, then the folder. */
    ~HelperPipeFolder();

    bool exists() const                 { return folder != juce::File(); }

    /** The full path of a pipe of this name inside the folder. */
    juce::String pathFor (const juce::String& pipeName) const;

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (HelperPipeFolder)
};
}
