// The processor's editor is made here, beside the editor, so the engine never includes it.

#include "editor/TeskWebEditor.h"

juce::AudioProcessorEditor* TeskProcessor::createEditor()
{
    return new TeskWebEditor (*this);
}
