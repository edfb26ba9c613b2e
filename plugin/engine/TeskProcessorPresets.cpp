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

    const auto document = createStateXml();

    if (folder.createDirectory().failed())
    {
        teskLog ("preset: cannot create " + folder.getFullPathName());
        return {};
    }

    if (! tesk::replaceUserFileWithText (file, document->toString(), nullptr, "preset: cannot write "))
        return {};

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
