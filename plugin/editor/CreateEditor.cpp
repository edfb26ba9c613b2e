// The processor's editor is made here, beside the editor, so the engine never includes it.

#include "editor/TeskWebEditor.h"

juce::AudioProcessorEditor* TeskProcessor::createEditor()
{
    TESK_ASSERT_MESSAGE_THREAD;

    return new TeskWebEditor (*this);
}
