// Chain presets: one ".teskchain" file per preset in the "presets" folder, holding the
// saved-state document as XML text. Loading one is a restore like any other.

#include "engine/TeskProcessor.h"
#include "core/Log.h"
#include "core/UserFileReading.h"
#include "core/UserFileWriting.h"
#include "engine/PresetFiles.h"

namespace
{
    /** The named preset's file, or an empty File when there is no such preset. */
    juce::File existingPresetFile (const juce::String& name)
    {
        const auto file = tesk::presetFileIn (tesk::presetFolder(), name);
        return file != juce::File() && file.existsAsFile() ? file : juce::File();
    }

    /** Puts a copy of a preset about to be replaced into the system's trash, where a deleted
        one goes. A copy, so that the preset stays in place should the new one not be written.
        False when there is no trash (or the copy cannot be made). */
    bool copyToTrash (const juce::File& preset)
    {
        const auto staging = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getNonexistentChildFile ("tesk-replaced-preset", {}, false);

        if (staging.createDirectory().failed())
            return false;

        const auto copy = staging.getChildFile (preset.getFileName());
        const auto trashed = preset.copyFileTo (copy) && copy.moveToTrash() && ! copy.exists();
        staging.deleteRecursively();
        return trashed;
    }

    /** The name as a log line and the page may show it: a control character (a line break
        would start a log line of its own) becomes a question mark. */
    juce::String shownName (const juce::String& name)
    {
        static const auto controls = []
        {
            juce::String s;
            for (juce::juce_wchar c = 1; c < 0x20; ++c)
                s += c;
            return s + juce::String::charToString (0x7f);
        }();

        return name.replaceCharacters (controls, juce::String::repeatedString ("?", controls.length()));
    }
}

void TeskProcessor::refreshPresetNames()
{
    TESK_ASSERT_MESSAGE_THREAD;

    presetNames.clear();

    for (auto& file : tesk::presetFolder().findChildFiles (juce::File::findFiles, false, "*.teskchain"))
        presetNames.add (file.getFileNameWithoutExtension());

    presetNames.sort (true);
    ++presetListVersion;
}

juce::String TeskProcessor::saveChainPreset (const juce::String& name)
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto folder = tesk::presetFolder();
    const auto file = tesk::presetFileIn (folder, name);

    if (file == juce::File())
        return {};

    const auto replacing = file.exists();

    if (const auto refusal = tesk::presetSaveRefusal (name, replacing); refusal.isNotEmpty())
    {
        teskLog ("preset: not saved \"" + shownName (name) + "\" - " + refusal);

        {
            const juce::ScopedLock sl (slotsLock);
            notice = "Preset \"" + shownName (name) + "\" not saved - " + refusal + ".";
        }

        sendChangeMessage();
        return {};
    }

    const auto document = createStateXml();

    if (folder.createDirectory().failed())
    {
        teskLog ("preset: cannot create " + folder.getFullPathName());
        return {};
    }

    if (replacing)
        teskLog ("preset: replacing " + file.getFileNameWithoutExtension()
                 + (copyToTrash (file) ? " - the one it replaces is in the trash" : " - there is no trash to keep the one it replaces"));

    if (! tesk::replaceUserFileWithText (file, document->toString(), nullptr, "preset: cannot write "))
        return {};

    {
        const juce::ScopedLock sl (slotsLock);
        notice.clear();
    }

    refreshPresetNames();
    const auto saved = file.getFileNameWithoutExtension();
    teskLog ("preset: saved " + saved);
    return saved;
}

bool TeskProcessor::loadChainPreset (const juce::String& name)
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto file = existingPresetFile (name);

    if (file == juce::File())
        return false;

    // A preset file is the user's: it may be a FIFO, huge, or nested without end.
    const auto read = tesk::readTextFile (file, tesk::maxPresetFileBytes);
    auto refusal = read.reason;
    std::unique_ptr<juce::XmlElement> document;

    if (read.ok())
        document = tesk::parseXmlWithDepthLimit (read.text, tesk::maxUserXmlDepth, &refusal);

    // A file that is simply no XML gets only the "unreadable" line below.
    if (refusal != tesk::UnreadableReason::none && refusal != tesk::UnreadableReason::notXml)
        teskLog ("preset: " + file.getFullPathName() + " " + tesk::describe (refusal, tesk::maxPresetFileBytes));

    const auto shown = file.getFileNameWithoutExtension();

    if (document == nullptr || ! queueRestore (*document))
    {
        teskLog ("preset: unreadable " + shown);
        return false;
    }

    teskLog ("preset: loading " + shown);
    return true;
}

bool TeskProcessor::deleteChainPreset (const juce::String& name)
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto file = existingPresetFile (name);

    if (file == juce::File())
        return false;

    if (! file.moveToTrash() && ! file.deleteFile())
        return false;

    refreshPresetNames();
    teskLog ("preset: deleted " + file.getFileNameWithoutExtension());
    return true;
}
