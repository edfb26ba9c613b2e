#pragma once

#include "editor/WindowCap.h"
#include "engine/TeskProcessor.h"

#include <optional>

namespace tesk::editor
{
/** The cap for a display's user area, or for no known display at all (1900 x 1020). */
WindowCap windowCapFor (std::optional<juce::Rectangle<double>> userArea);

/** Everything the page's state is made of, each part a separate snapshot. */
struct PageSnapshot
{
    TeskProcessor::TeskView chain;
    TeskProcessor::MatchInfo match;
    TeskProcessor::PluginListInfo list;
    int presetListVersion = 0;
    int presetCount = 0;
    TeskProcessor::ScanFolders scan;
    int maxSlots = 8;

    /** The plug-in editor shown over the page, if any. */
    int hostedSlotId = 0;
    bool hostedEditorExists = false;
    int hostedWidth = 0, hostedHeight = 0;

    WindowCap cap;

    /** What the page says about the audio device; empty while all is well. */
    juce::String audioNotice;
};

/** The standalone application's notice while it has no audio device: nothing is heard then.
    Said only after `graceMs` without one, so a device that is still being opened at start-up
    shows nothing. A host always owns the audio, so a plug-in says nothing. */
juce::String audioNoticeFor (bool standalone, bool preparedForPlayback, double unpreparedForMs, double graceMs = 2000.0);

/** The object pushed whole into the page on every tick; keys are written in the order set. */
juce::var pageStateFor (const PageSnapshot&);
}
