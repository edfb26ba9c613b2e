#pragma once

#include <juce_core/juce_core.h>

namespace tesk
{
/** The deepest nesting of arrays and objects in a JSON text, found without building it
    (brackets inside strings do not count). Stops counting once maxDepth is passed and returns
    maxDepth + 1. Pure. */
int jsonNestingDepth (const juce::String& text, int maxDepth);

/** The framework's JSON reader recurses once per nesting level, so a file nested a few hundred
    thousand levels deep would overflow the stack: this refuses anything deeper than maxDepth
    before the reader sees it. A void var for text that is not JSON or was refused. Pure. */
juce::var parseJsonWithDepthLimit (const juce::String& text, int maxDepth);
}
