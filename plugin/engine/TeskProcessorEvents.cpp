// Events from the audio thread and from hosted plug-ins, handled on the message thread, and
// the level match's controls.

#include "engine/TeskProcessor.h"
#include "core/Log.h"
#include "engine/Slot.h"

namespace
{
    constexpr int settleTickMs = 150;
}

// Message thread: run by the event pump (and by a posted asynchronous update), in this order.
void TeskProcessor::handleAsyncUpdate()
{
    TESK_ASSERT_MESSAGE_THREAD;

    if (latencyDirty.exchange (false))
        updateChainLatencyAndTail();

    if (heldPluginsPending.exchange (false))
        deleteHeldPlugins();

    if (settleTimerRequested.exchange (false) && ! isTimerRunning())
    {
        startTimer (settleTickMs);
        sendChangeMessage();
    }

    if (arrivalDonePending.exchange (false))
        reportArrivals();

    if (matchHeldPending.exchange (false))
        teskLog ("match: chain in " + juce::String (levelMatch.getInDb(), 1) + " dBFS, out "
                 + juce::String (levelMatch.getOutDb(), 1) + " dBFS -> holding trim "
                 + juce::String (levelMatch.getHeldDb(), 1) + " dB");

    if (nonFinitePending.exchange (false))
        reportNonFiniteSlots();

    if (splitMidi.needsReserve())
    {
        const juce::ScopedLock sl (slotsLock);
        splitMidi.reserve();
    }

    if (ceilingHitPending.exchange (false))
        logAudioEvent ("match: the chain ran past the output ceiling - clamped to +6 dBFS");

    for (auto& line : audioEventLines.takeOverdue (juce::Time::getMillisecondCounter()))
        teskLog (line);

    if (applyPendingRequested.exchange (false))
        applyPendingState();

    if (nextRestoreRequested.exchange (false))
        startNextRestore();
}

// Message thread. The lines are built under the lock and written after it, so the audio thread,
// which lets a block pass unprocessed while the lock is held, never waits on the log file.
void TeskProcessor::reportArrivals()
{
    juce::StringArray lines;

    {
        const juce::ScopedLock sl (slotsLock);

        for (auto& slot : slots)
        {
            if (slot->arrivalReported || slot->plugin == nullptr)
                continue;

            slot->arrivalReported = true;
            const auto& peaks = slot->arrival.measured;
            const auto measured = tesk::gainToDecibels (peaks.out / juce::jmax (peaks.in, 0.00001f));

            lines.add ("arrival: \"" + slot->description.name + "\" (slot " + juce::String (slot->id) + ") measured "
                       + juce::String (measured, 1) + " dB against its input - coming in with "
                       + juce::String (tesk::gainToDecibels (slot->trim), 1) + " dB of trim");
        }
    }

    for (auto& line : lines)
        teskLog (line);

    ++stateChanges;     // the arrivals' trims
    levelMatch.requestArm (false, false);
    sendChangeMessage();
}

// Message thread; logged after the lock, as above.
void TeskProcessor::reportNonFiniteSlots()
{
    juce::StringArray lines;

    {
        const juce::ScopedLock sl (slotsLock);

        for (auto& slot : slots)
        {
            if (slot->nonFiniteReported)
                continue;

            slot->nonFiniteReported = true;
            lines.add ("match: \"" + slot->description.name + "\" (slot " + juce::String (slot->id)
                       + ") returned a non-finite sample - block dropped, chain carried on around it");
        }
    }

    for (auto& line : lines)
        logAudioEvent (line);
}

// Message thread. These events can recur at every block for as long as a plug-in misbehaves.
void TeskProcessor::logAudioEvent (const juce::String& line)
{
    if (const auto text = audioEventLines.pass (line, juce::Time::getMillisecondCounter()); text.isNotEmpty())
        teskLog (text);
}

// Message thread: the settle timer, every 150 ms while a settle period runs.
void TeskProcessor::timerCallback()
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto check = settleWatch.check (juce::Time::getMillisecondCounter());

    if (check.outcome == tesk::SettleWatch::Outcome::waiting)
        return;

    stopTimer();

    if (check.outcome == tesk::SettleWatch::Outcome::idle || ! matchEnabled.load())
        return;

    teskLog (tesk::SettleWatch::describe (check));
    levelMatch.requestArm (false, false);
    sendChangeMessage();
}

//==============================================================================
void TeskProcessor::armMatch (bool resetGain, bool fadeIn) noexcept
{
    levelMatch.requestArm (resetGain, fadeIn);
}

// Any thread, the audio thread inside a hosted plug-in included: atomics only.
void TeskProcessor::noteChainAdjusted() noexcept
{
    ++stateChanges;

    if (! matchEnabled.load())
        return;

    if (settleWatch.noteAdjusted (juce::Time::getMillisecondCounter()))
        settleTimerRequested = true;
}

void TeskProcessor::setMatchEnabled (bool shouldBeOn)
{
    TESK_ASSERT_MESSAGE_THREAD;

    if (matchEnabled.exchange (shouldBeOn) == shouldBeOn)
        return;

    ++stateChanges;
    teskLog (juce::String ("match: switched ") + (shouldBeOn ? "on" : "off"));

    if (shouldBeOn)
        levelMatch.requestArm (true, false);
}

void TeskProcessor::recalibrateMatch()
{
    TESK_ASSERT_MESSAGE_THREAD;

    teskLog ("match: measuring the chain again on request");
    settleWatch.cancel();
    levelMatch.requestArm (false, false);
    sendChangeMessage();
}

TeskProcessor::MatchInfo TeskProcessor::getMatchInfo() const noexcept
{
    MatchInfo info;
    info.on          = matchEnabled.load();
    info.matchState  = (int) levelMatch.getPublishedState();
    info.matchTrimDb = levelMatch.getTrimDb();
    info.inDb        = levelMatch.getInDb();
    info.outDb       = levelMatch.getOutDb();
    info.settling    = info.on && settleWatch.isSettling();
    return info;
}

//==============================================================================
// Hosted plug-ins call these on any thread: they only set atomics, the event pump does the rest.
void TeskProcessor::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    noteChainAdjusted();
}

void TeskProcessor::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (details.latencyChanged)
        latencyDirty = true;

    if (details.programChanged || details.nonParameterStateChanged)
        noteChainAdjusted();
}

void TeskProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int)
{
    noteChainAdjusted();
}

void TeskProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int)
{
    noteChainAdjusted();
}
