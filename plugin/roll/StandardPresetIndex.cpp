/*
 * Builds a process-wide list of ".vstpreset" files under the preset folders, each paired with the
 * class id read from its header. getStandardPresetEntries builds the list once through
 * indexStandardPresets, which walks each distinct existing folder and reads only the header of
 * each file through classIdOfFile. indexLock guards the list, the ready flag and the testing
 * folders. juce::CriticalSection is re-entrant, so standardPresetFolders can take the lock again
 * while getStandardPresetEntries holds it during the first walk.
 */
#include "roll/StandardPresetIndex.h"
#include "core/Cancellation.h"
#include "core/FolderWalk.h"
#include "roll/PresetNames.h"
#include "roll/VstPresetHeader.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

namespace tesk::roll
{
namespace
{
    juce::CriticalSection& indexLock()
    {
        // A function-local static is built on first use, so the lock exists before any caller
        // reaches it.
        static juce::CriticalSection lock;
        return lock;
    }

    // Guarded by indexLock().
    std::vector<StandardPresetEntry>& index()
    {
        static std::vector<StandardPresetEntry> entries;
        return entries;
    }

    // Guarded by indexLock(). It stays false until a walk ends without being cancelled.
    bool indexReady = false;
    // Guarded by indexLock(). When it holds no value, the standard folders are used.
    std::optional<juce::Array<juce::File>> foldersForTesting;

    // The header only: the rest of a preset file is not needed to index it. Opened without
    // waiting, so a file that turned into a FIFO since it was looked at cannot hold the walk.
    juce::String classIdOfFile (const std::string& path)
    {
        const auto fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            return {};

        char header[vstPresetHeaderSize];
        size_t got = 0;

        // A read may return fewer bytes than asked, so the loop repeats until the header is full,
        // the file ends (0) or the read fails (-1). A file shorter than 40 bytes leaves got below
        // the header size, and vstPresetClassId then returns empty.
        while (got < sizeof (header))
        {
            const auto n = ::read (fd, header + got, sizeof (header) - got);

            if (n <= 0)
                break;

            got += (size_t) n;
        }

        ::close (fd);
        return vstPresetClassId (header, got);
    }
}

juce::Array<juce::File> standardPresetFolders()
{
    {
        const juce::ScopedLock sl (indexLock());

        if (foldersForTesting.has_value())
            return *foldersForTesting;
    }

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return { home.getChildFile (".vst3/presets"),
             juce::File ("/usr/share/vst3/presets"),
             juce::File ("/usr/local/share/vst3/presets") };
}

void setStandardPresetFoldersForTesting (const juce::Array<juce::File>& folders)
{
    const juce::ScopedLock sl (indexLock());
    foldersForTesting = folders;
}

std::vector<StandardPresetEntry> indexStandardPresets (const juce::Array<juce::File>& folders)
{
    std::vector<StandardPresetEntry> entries;
    juce::StringArray walked;

    for (auto& folder : folders)
    {
        // Folders are compared by their full path string, so a folder named twice in the list is
        // walked only once.
        if (! folder.isDirectory() || walked.contains (folder.getFullPathName()))
            continue;

        walked.add (folder.getFullPathName());

        // The callback returns true for names that are not regular ".vstpreset" files, and false
        // for every preset file, whether or not it was indexed.
        walkFolderTree (folder, [&entries] (const std::string& path, const std::string& name)
        {
            if (! nameHasExtension (name, ".vstpreset") || ! isRegularFilePath (path))
                return true;

            const juce::File file (juce::String::fromUTF8 (path.c_str(), (int) path.size()));

            if (looksLikeDefaultPreset (file.getFileNameWithoutExtension()))
                return false;

            // A file whose header gives no class id is dropped, which keeps classId non-empty.
            // folderName is the name of the file's immediate parent folder.
            if (auto classId = classIdOfFile (path); classId.isNotEmpty())
                entries.push_back ({ file, classId, file.getParentDirectory().getFileName() });

            return false;
        });
    }

    return entries;
}

std::vector<StandardPresetEntry> getStandardPresetEntries()
{
    const juce::ScopedLock sl (indexLock());

    if (! indexReady)
    {
        // The walk runs under the lock, so a second caller waits for it and then gets the finished
        // list.
        index() = indexStandardPresets (standardPresetFolders());

        // A walk given up because the processor is closing found only part: the next caller
        // walks again.
        indexReady = ! Cancellation::forThisThread().isCancelled();
    }

    // The list is returned by copy, so the caller keeps using it after the lock is released.
    return index();
}
}
