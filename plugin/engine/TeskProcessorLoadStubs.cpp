// Stand-ins for the chain presets until they are written: each does nothing yet.

#include "engine/TeskProcessor.h"


juce::String TeskProcessor::saveChainPreset (const juce::String&) { return {}; }
bool TeskProcessor::loadChainPreset (const juce::String&) { return false; }
bool TeskProcessor::deleteChainPreset (const juce::String&) { return false; }
