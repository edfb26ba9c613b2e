/*
 * Carries out parsed page commands and keeps the scan-folder edits as pure list functions. Each
 * command becomes one processor call or editor hook. Each folder edit reads the processor's
 * current folders and writes a whole new list back, carrying over whichever half it does not
 * change. Refused page input is logged through one limiter that collapses repeats.
 */
#include "editor/PageCommandDispatch.h"

#include "core/Log.h"
#include "core/RepeatLimiter.h"

namespace tesk::editor
{
namespace
{
// Walks the live view on each call; only the expand command uses it, so a stale slot id never
// reaches setExpandedSlot.
bool chainHoldsSlot (const TeskProcessor& processor, int slotId)
{
    for (auto& slot : processor.getTeskView().slots)
        if (slot.id == slotId)
            return true;

    return false;
}

void setBands (const PageCommand& c, TeskProcessor& processor)
{
    // Held to the range the slot's splitter works in at the current rate, so the slot keeps
    // (and the page shows) the crossovers that are heard.
    const auto crossovers = BandSplitter::clampCrossovers (c.lo, c.hi, processor.getSampleRate());
    processor.setSlotBands (c.slot, crossovers.lowHz, crossovers.highHz, c.mask, c.slope);
}
}

void runPageCommand (const PageCommand& c, TeskProcessor& processor, PageCommandHooks& hooks)
{
    TESK_ASSERT_MESSAGE_THREAD;

    switch (c.type)
    {
        case PageCommandType::roll:         processor.requestRandomPlugin (c.slot); break;
        case PageCommandType::pick:         processor.requestPluginFromList (c.slot, c.index, c.listVersion); break;
        case PageCommandType::remove:       processor.removeSlot (c.slot); break;
        case PageCommandType::move:         processor.moveSlot (c.slot, c.dir); break;
        case PageCommandType::bypass:       processor.setSlotBypassed (c.slot, c.on); break;
        case PageCommandType::bands:        setBands (c, processor); break;
        case PageCommandType::solo:         processor.setSoloBand (c.slot, c.band); break;
        case PageCommandType::expand:
            // Slot 0 means collapse, so it passes without a lookup.
            if (c.slot == 0 || chainHoldsSlot (processor, c.slot))
                processor.setExpandedSlot (c.slot);
            break;

        case PageCommandType::match:        processor.setMatchEnabled (c.on); break;
        case PageCommandType::recalibrate:  processor.recalibrateMatch(); break;
        // The hook marks the list as wanted before the processor is asked to publish it.
        case PageCommandType::list:         hooks.wantPluginList(); processor.requestPluginList(); break;
        case PageCommandType::presets:      hooks.wantPresetList(); break;
        case PageCommandType::savePreset:   processor.saveChainPreset (c.text); break;
        case PageCommandType::loadPreset:   processor.loadChainPreset (c.text); break;
        case PageCommandType::deletePreset: processor.deleteChainPreset (c.text); break;
        case PageCommandType::hostSpace:    hooks.forwardSpaceToHost(); break;
        case PageCommandType::addScanFolder: hooks.chooseScanFolder(); break;

        case PageCommandType::removeScanFolder:
        {
            // useStandard is carried over unchanged, so removing a folder keeps the user's
            // standard-folder choice.
            const auto folders = processor.getScanFolders();
            processor.setScanFolders (withScanFolderRemoved (folders.extra, c.text), folders.useStandard);
            break;
        }

        case PageCommandType::useStandardFolders:
            // The extra folders pass through as they are; only the standard-folder flag changes.
            processor.setScanFolders (processor.getScanFolders().extra, c.on);
            break;

        case PageCommandType::rescan:       processor.rescanFolders(); break;
    }
}

juce::StringArray withScanFolderAdded (const juce::StringArray& extra, const juce::String& folder)
{
    auto result = extra;

    // The test ignores case: adding "/Plugins" when "/plugins" is listed returns the list as it
    // was.
    if (! result.contains (folder, true))
        result.add (folder);

    return result;
}

juce::StringArray withScanFolderRemoved (const juce::StringArray& extra, const juce::String& folder)
{
    juce::StringArray result;

    // Every match that ignores case goes, so entries differing only in case are all removed at
    // once.
    for (auto& f : extra)
        if (! f.equalsIgnoreCase (folder))
            result.add (f);

    return result;
}

void addChosenScanFolder (TeskProcessor& processor, const juce::File& chosen)
{
    TESK_ASSERT_MESSAGE_THREAD;

    // An empty File, as a cancelled chooser may give, is dropped here along with anything that is
    // not an existing directory.
    if (chosen == juce::File() || ! chosen.isDirectory())
        return;

    const auto folders = processor.getScanFolders();
    processor.setScanFolders (withScanFolderAdded (folders.extra, chosen.getFullPathName()), folders.useStandard);
}

void logPageRefusals (const juce::StringArray& refusals)
{
    TESK_ASSERT_MESSAGE_THREAD;

    // A page that sends the same refused value at every tick is told once, then every few
    // seconds with a count.
    static RepeatLimiter limiter;
    // The limiter is static, so all callers in the process share one history; one clock reading
    // serves both the new lines and the overdue summaries.
    const auto now = juce::Time::getMillisecondCounter();

    for (auto& line : refusals)
        if (const auto text = limiter.pass (line, now); text.isNotEmpty())
            teskLog (text);

    // Overdue repeat counts are logged on every call, even when no new refusal arrived this time.
    for (auto& line : limiter.takeOverdue (now))
        teskLog (line);
}
}
