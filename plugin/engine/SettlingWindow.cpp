/*
 * Collects block peaks into halves of a window. add merges each block into the current half. Once
 * the half is full, it compares that half with the previous one, records the agreement and the
 * merged window, then starts a new half.
 */
#include "engine/SettlingWindow.h"

#include <cmath>
#include <limits>

namespace tesk
{
bool SettlingWindow::add (float inPeak, float outPeak, int n, double halfSamples, float floorGain) noexcept
{
    current = current.merged ({ inPeak, outPeak });
    currentSamples += n;
    counted += n;

    // For example, with halfSamples 24000 and 512-sample blocks, the 47th block completes the
    // half: 47 × 512 = 24064.
    if (currentSamples < halfSamples)
        return false;

    // The first completed half has no neighbour, so it never agrees.
    agreed = hasPrevious && agree (previous, current, floorGain);
    window = hasPrevious ? previous.merged (current) : current;

    previous = current;
    hasPrevious = true;
    current = {};
    currentSamples = 0.0;
    return true;
}

bool SettlingWindow::agree (Peaks a, Peaks b, float floorGain) noexcept
{
    const auto aSilent = a.out <= floorGain;
    const auto bSilent = b.out <= floorGain;

    // One silent half against one sounding half disagrees. Two silent halves agree whatever their
    // inputs were.
    if (aSilent || bSilent)
        return aSilent && bSilent;

    // Levels in dB of output against input; the smallest positive float keeps them finite.
    const auto level = [] (Peaks p)
    {
        const auto tiny = std::numeric_limits<float>::min();
        // For example, input 0.5 and output 0.25 give about −6.02 dB.
        return 20.0 * std::log10 ((double) juce::jmax (p.out, tiny) / (double) juce::jmax (p.in, tiny));
    };

    // Levels of −6.0 and −7.2 dB differ by 1.2, which is within 1.5, so they agree.
    return std::abs (level (a) - level (b)) <= (double) agreementDb;
}
}
