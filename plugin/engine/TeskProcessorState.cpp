// Saved state and restore.

#include "engine/TeskProcessor.h"

void TeskProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void TeskProcessor::setStateInformation (const void*, int)
{
}
