// The standalone application's notice while it has no audio device.

#include "editor/TeskWebEditor.h"

#include "core/Log.h"

// Tracks how long the processor has gone unprepared for playback, from the first tick that finds
// it so until a tick finds it ready, and passes that age to audioNoticeFor. A log line is written
// only when the notice text changes, and its wording depends on whether the new notice is empty.
void TeskWebEditor::updateAudioNotice()
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto ready = processor.isPreparedForPlayback();

    if (ready)
        unpreparedSinceMs = -1.0;
    else if (unpreparedSinceMs < 0.0)
        unpreparedSinceMs = now;

    const auto notice = tesk::editor::audioNoticeFor (! hostOwnsTransport(), ready, ready ? 0.0 : now - unpreparedSinceMs);

    if (notice == audioNotice)
        return;

    audioNotice = notice;
    teskLog (notice.isNotEmpty() ? "editor: no audio device - nothing is heard until one is chosen in Options"
                                 : "editor: an audio device plays the chain");
}
