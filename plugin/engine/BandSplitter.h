#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Splits a signal into low, mid and high bands at two crossover frequencies.
    The filters are filled in with the audio path; until then the splitter holds its settings. */
class BandSplitter
{
public:
    BandSplitter() = default;

    float getLowCrossover() const noexcept      { return lowHz; }
    float getHighCrossover() const noexcept     { return highHz; }
    int getSlope() const noexcept               { return slope; }

private:
    float lowHz = 200.0f, highHz = 2000.0f;
    int slope = 2;
};
