#pragma once

#include "editor/PageReply.h"
#include "engine/TeskProcessor.h"

namespace tesk::editor
{
/** The commands the editor carries out itself rather than the processor. */
class PageCommandHooks
{
public:
    virtual ~PageCommandHooks() = default;

    /** "list": the page wants the plug-in list pushed from now on, starting with the next tick. */
    virtual void wantPluginList() = 0;

    /** "presets": likewise for the chain presets' names. */
    virtual void wantPresetList() = 0;

    virtual void forwardSpaceToHost() = 0;
    virtual void chooseScanFolder() = 0;
};

/** Carries out one page command on the processor or the hooks. Message thread. Bad slot ids,
    indexes, stale list versions, names and paths are the processor's to ignore or log, apart
    from two the page's commands settle themselves: crossovers are held to the band splitter's
    range at the processor's rate, and expanding a slot the chain does not hold changes nothing. */
void runPageCommand (const PageCommand&, TeskProcessor&, PageCommandHooks&);

/** The user's extra folders with `folder` added, unless one equal to it ignoring case is
    already there. */
juce::StringArray withScanFolderAdded (const juce::StringArray& extra, const juce::String& folder);

/** The user's extra folders without any equal to `folder` ignoring case. */
juce::StringArray withScanFolderRemoved (const juce::StringArray& extra, const juce::String& folder);

/** The folder chooser's answer: a chosen directory is added to the scan folders (the folders
    are set again even when it was there already); anything else changes nothing. Message thread. */
void addChosenScanFolder (TeskProcessor&, const juce::File& chosen);

/** Logs what parsePageReply refused, each line once and then at most every few seconds with
    the number of repeats. Message thread. */
void logPageRefusals (const juce::StringArray& refusals);
}
