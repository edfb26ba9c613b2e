#pragma once

#include <juce_core/juce_core.h>

namespace tesk::editor
{
/** The scripts the editor runs in its page. Each does nothing, and gives nothing back, unless
    the page's origin is `pageOrigin` (see originOf): a link, a redirect or another site's page
    in the view must neither see the chain nor issue commands. Engine texts (plug-in, preset
    and folder names) go in only as JSON, so no name can end a literal and run as code. */

/** Pushes the state object into the page and takes its queued commands, its hosted-editor
    rectangle and its wanted content size out; gives back the JSON text of
    {cmds, slot, content}. A page of another origin gets nothing and gives back only the object
    {refusedOrigin, blank} naming its origin and whether it is "about:blank" (not text), so the
    editor can say so. A reply text holding a NUL or a lone surrogate, which the web view would
    cut short, comes back as the object {refusedReply: true} instead. */
juce::String statePushScript (const juce::String& pageOrigin, bool hostOwnsTransport, const juce::var& state);

/** Hands the published plug-in list (one {name, maker, tag} object per entry) to the page. */
juce::String pluginListScript (const juce::String& pageOrigin, int version, const juce::var& entries);

/** Hands the chain presets' names to the page. */
juce::String presetListScript (const juce::String& pageOrigin, int version, const juce::var& names);

/** The JSON text of a value on one line, as the scripts carry it. */
juce::String jsonForScript (const juce::var& value);
}
