// Construction, settings, fixed answers and shut-down.

#include "engine/TeskProcessor.h"
#include "catalogue/HelperWorkers.h"
#include "core/BuildInfo.h"
#include "core/Log.h"
#include "core/UserFiles.h"
#include "engine/SessionRecord.h"
#include "engine/Slot.h"

namespace
{
    std::atomic<int> liveProcessors { 0 };
}

TeskProcessor::TeskProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      settings (tesk::readProcessorSettings (tesk::processEnvironment))
{
    formatManager.addFormat (new juce::VST3PluginFormat());

    // Requests from other threads take a weak reference to re-post themselves; its shared
    // holder is made here, once, so they never race to create it.
    const juce::WeakReference<TeskProcessor> self (this);

    matchEnabled = settings.matchEnabled;
    maxSlots = settings.maxSlots;

    refreshPresetNames();
    writeSessionStart();

    ++liveProcessors;
}

TeskProcessor::~TeskProcessor()
{
    // Every job's stop test looks at this first, so the running job returns promptly.
    shuttingDown = true;
    ++activityGeneration;

    stopTimer();
    eventPump.stop();
    cancelPendingUpdate();

    // Give up first, then wait: the running job may be waiting for a helper stuck in a bundle
    // or walking a slow folder. Raising the queue's cancellation ends only this processor's
    // waits (and ends the helpers busy with them); the last processor also stops every
    // helper. Only then is the job waited for.
    jobQueue.cancel();

    if (--liveProcessors == 0)
        tesk::scan::shutdownWorkers();

    jobQueue.shutDown();

    // Out of the slots under the lock; released and deleted outside it.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> taken;

    {
        const juce::ScopedLock sl (slotsLock);

        for (auto& slot : slots)
            if (auto plugin = detachPlugin (*slot))
                taken.push_back (std::move (plugin));

        slots.clear();

        for (auto& plugin : retirementHold.takeDeletable())
            taken.push_back (std::move (plugin));
    }

    for (auto& plugin : taken)
        tesk::releaseAndDelete (std::move (plugin));

    teskLog (tesk::sessionEndLine (juce::AudioProcessor::getWrapperTypeDescription (wrapperType), tesk::versionString));
}

int TeskProcessor::getLiveProcessorCount() noexcept
{
    return liveProcessors.load();
}

void TeskProcessor::writeSessionStart()
{
    tesk::SessionInfo info;
    info.startTime   = juce::Time::getCurrentTime().toString (true, true, true, false);
    info.buildStamp  = tesk::buildStamp;
    info.wrapper     = juce::AudioProcessor::getWrapperTypeDescription (wrapperType);
    info.host        = juce::PluginHostType().getHostDescription();
    info.exe         = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    info.logEnabled  = juce::SystemStats::getEnvironmentVariable ("TESK_LOG", "1").trim() != "0";
    info.logFile     = teskLogFile().getFullPathName();
    info.logWritable = tesk::isLogWritable (teskLogFile());

    tesk::writeSessionRecord (info);

    for (auto& line : tesk::sessionHeaderLines (info, tesk::versionString))
        teskLog (line);

    teskLogNamingItsFile (tesk::sessionLogFileLabel);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TeskProcessor();
}
