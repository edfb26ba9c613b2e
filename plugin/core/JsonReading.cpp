/*
 * Shields the framework's recursive JSON reader by first measuring bracket nesting in one pass
 * over the text, and then parsing only texts within the limit.
 */
#include "core/JsonReading.h"

namespace tesk
{
int jsonNestingDepth (const juce::String& text, int maxDepth)
{
    int depth = 0, deepest = 0;
    juce::juce_wchar quote = 0;     // the framework's reader takes strings in either quotes
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // Inside a string only escapes and the matching closing quote matter, so the "[" in "a[b"
        // does not count.
        if (quote != 0)
        {
            if (escaped)            escaped = false;
            else if (c == '\\')     escaped = true;
            else if (c == quote)    quote = 0;
            continue;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            deepest = juce::jmax (deepest, ++depth);

            if (deepest > maxDepth)
                return maxDepth + 1;
        }
        else if (c == ']' || c == '}')
        {
            // Stray closers never take depth below zero, so "]]{" still counts as depth one.
            depth = juce::jmax (0, depth - 1);
        }
    }

    return deepest;
}

juce::var parseJsonWithDepthLimit (const juce::String& text, int maxDepth)
{
    if (jsonNestingDepth (text, maxDepth) > maxDepth)
        return {};

    juce::var parsed;

    if (juce::JSON::parse (text, parsed).failed())
        return {};

    return parsed;
}
}
