#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace tesk
{
/** Called for every entry of a folder walk with the entry's full path and its name; returns
    whether the walk should go into the entry when it is a folder (or a link to one). */
using FolderWalkVisitor = std::function<bool (const std::string& path, const std::string& name)>;

/** Asked before each folder is listed, with the folder's path; returns true to give the walk
    up. */
using FolderWalkStopTest = std::function<bool (const std::string& folder)>;

/** Walks the tree below a folder depth first, the entries of each folder in the order the
    system lists them ("." and ".." left out, hidden entries included). Symbolic links are
    followed, except back into a folder the walk is already inside, so a link loop ends.
    A folder that cannot be listed contributes nothing.

    Before each folder it lists, the walk asks the stop test and the calling thread's
    cancellation, and gives up when either says so: a walk of a slow network folder must not
    hold up a closing processor. Returns false when it gave up. Any thread but the audio
    thread. */
bool walkFolderTree (const juce::File& folder, const FolderWalkVisitor& visit,
                     const FolderWalkStopTest& shouldStop = {});

/** Whether a name ends with the extension (given with its dot), ignoring case. */
bool nameHasExtension (const std::string& name, const char* extensionWithDot);

/** Whether the path names a regular file, or a link that leads to one. */
bool isRegularFilePath (const std::string& path);

/** Whether the path names anything that exists, following links. */
bool pathExists (const std::string& path);
}
