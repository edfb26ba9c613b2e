#pragma once

#include "catalogue/HelperProgram.h"
#include "catalogue/ScanFolders.h"
#include "engine/HostedEditorOwner.h"
#include "engine/TeskProcessor.h"
#include "support/TestSupport.h"
#include "support/ZooBundles.h"
#include "support/ZooHosting.h"

#include <gtest/gtest.h>

/*  What the load pipeline's tests share: a catalogue that walks only the test's own folder and
    opens bundles in the TeskScanner helper, descriptions of zoo bundles, and a processor whose
    editor records when it was asked to let go of a slot's plug-in.
*/
namespace tesk::test
{
/** Makes `folder` the only scan folder and has bundles opened by one TeskScanner helper, so a
    bundle that crashes costs the helper and not the test. Call before the catalogue is used. */
inline void useOnlyScanFolder (const juce::File& folder)
{
    tesk::scan::setStandardScanFoldersForTesting ({});
    tesk::scan::Folders folders;
    folders.folders.add (folder.getFullPathName());
    folders.useDefaults = false;
    tesk::scan::replaceScanFolders (folders);
    tesk::scan::setHelperExecutableForTesting (juce::File (TESK_SCANNER_PATH));
    tesk::scan::setHelperCountForTesting (1);
}

inline juce::PluginDescription describeZoo (const juce::String& name)     { return describeBundle (zooBundle (name)); }

/** A description of a bundle that is never opened to describe it (a broken one). */
inline juce::PluginDescription unopenedDescription (const juce::File& bundle)
{
    juce::PluginDescription d;
    d.name = bundle.getFileNameWithoutExtension();
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = bundle.getFullPathName();
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}

/** The log's lines that start with the prefix. */
inline juce::StringArray linesStarting (const LogCapture& log, const juce::String& prefix)
{
    juce::StringArray lines;

    for (auto& line : log.messages())
        if (line.startsWith (prefix))
            lines.add (line);

    return lines;
}

inline bool waitForLog (const LogCapture& log, const juce::String& fragment, int timeoutMs = 30000)
{
    return runMessageLoopUntil ([&] { return log.contains (fragment); }, timeoutMs);
}

//==============================================================================
/** An editor that is its processor's hosted-editor owner and records each release request,
    with whether the given plug-in was still alive at that moment. */
class RecordingEditor final : public juce::AudioProcessorEditor, public HostedEditorOwner
{
public:
    explicit RecordingEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}

    void releaseHostedEditorFor (int slotId) override
    {
        released.add (slotId);
        watchedWasAliveAtRelease = watchedDestroyed != nullptr && ! *watchedDestroyed;

        if (onRelease != nullptr)
            onRelease();
    }

    juce::Array<int> released;
    bool* watchedDestroyed = nullptr;
    bool watchedWasAliveAtRelease = false;
    std::function<void()> onRelease;
};

/** A processor whose editor is a RecordingEditor; the test owns the editor and deletes it
    before the processor. */
class ProcessorWithRecordingEditor final : public TeskProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override     { return new RecordingEditor (*this); }

    std::unique_ptr<RecordingEditor> openEditor()
    {
        return std::unique_ptr<RecordingEditor> (dynamic_cast<RecordingEditor*> (createEditorIfNeeded()));
    }
};
}
