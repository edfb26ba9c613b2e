#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace tesk
{
/** Called for every entry of a folder walk with the entry's full path and its name; returns
    whether the walk should go into the entry when it is a folder (or a link to one). */
using FolderWalkVisitor = std::function<bool (const std::string& path, const std::string& name)>;

/** Asked before each folder is listed, with the folder's path; returns true to give the walk
    up. */
using FolderWalkStopTest = std::function<bool (const std::string& folder)>;

/** What a walk did. */
struct FolderWalkResult
{
    bool completed = true;                  // false: the stop test or the cancellation gave it up
    std::vector<std::string> leftOut;       // folders not gone into: they are on a system file system
};

/** Walks the trees below the folders depth first, one folder after the other, the entries of
    each folder in the order the system lists them ("." and ".." left out, hidden entries
    included). Symbolic links are followed, but each real folder (by device and inode) is
    listed once, by the first path that reaches it: a folder reached by many paths costs one
    listing, and a link loop ends. The walk does not go into a folder on a system's pseudo file
    system (proc, sysfs, devtmpfs, devpts, cgroup and the like), which never ends or holds no
    user's files; those are named in the result. A folder that cannot be listed contributes
    nothing.

    Before each folder it lists, the walk asks the stop test and the calling thread's
    cancellation, and gives up when either says so: a walk of a slow network folder must not
    hold up a closing processor. Any thread but the audio thread. */
FolderWalkResult walkFolderTrees (const juce::Array<juce::File>& folders, const FolderWalkVisitor& visit,
                                  const FolderWalkStopTest& shouldStop = {});

/** walkFolderTrees for one folder; returns false when it gave up. */
bool walkFolderTree (const juce::File& folder, const FolderWalkVisitor& visit,
                     const FolderWalkStopTest& shouldStop = {});

/** Whether a name ends with the extension (given with its dot), ignoring case. */
bool nameHasExtension (const std::string& name, const char* extensionWithDot);

/** Whether the path names a regular file, or a link that leads to one. */
bool isRegularFilePath (const std::string& path);

/** Whether the path names anything that exists, following links. */
bool pathExists (const std::string& path);
}
