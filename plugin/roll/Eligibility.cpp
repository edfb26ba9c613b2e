/*
 * Sorts plug-in descriptions for the roll: it spots instruments by flag, category words or one
 * particular name, and spots types without audio. It also excludes this product, barred bundles
 * and virtual-room monitors. isRollableDescription adds the filter and the monitor check to
 * isOfferedEffect, which adds the instrument and audio checks to the bundle and name exclusions.
 * The two-argument overload supplies the catalogue's blacklist as the bar test. The key functions
 * give the lower-cased identities that the history uses.
 */
#include "roll/Eligibility.h"

#include "catalogue/Quarantine.h"
#include "catalogue/SelfBundle.h"

namespace tesk::roll
{
namespace
{
// This is a function-local static, built once on first use. Its words are matched as substrings of
// the whole lower-cased category, so "synth" also matches "synthesizer".
const juce::StringArray& instrumentCategories()
{
    static const juce::StringArray words { "instrument", "synth", "generator", "sampler",
                                           "drum machine", "piano", "organ", "sound module" };
    return words;
}

/** The last path element without its extension, as juce::File would give it, but without
    turning a relative identifier into a path under the working folder. */
juce::String bundleBaseName (juce::String path)
{
    // Backslashes become slashes, so Windows paths split the same way, and trailing slashes are
    // dropped. For example, "C:\Plugins\Kick 3.vst3\" gives "Kick 3". With no slash at all, the
    // whole string is the file name.
    path = path.replaceCharacter ('\\', '/');
    while (path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);

    const auto fileName = path.fromLastOccurrenceOf ("/", false, false);
    const auto lastDot = fileName.lastIndexOfChar ('.');
    // A dot at index 0 is not taken as an extension, so ".hidden" stays whole.
    return lastDot > 0 ? fileName.substring (0, lastDot) : fileName;
}

bool isVirtualRoomMonitor (const juce::PluginDescription& description)
{
    const auto name = description.name.trim().toLowerCase();
    const auto maker = description.manufacturerName.trim().toLowerCase();

    // The name must be exactly "nx", start with "nx " or contain the phrase. The maker must be
    // empty or hold the expected maker's word.
    const auto nameMatches = name == "nx" || name.startsWith ("nx ")
                          || name.contains ("virtual mix room");
    return nameMatches && (maker.isEmpty() || maker.contains ("waves"));
}
}

bool looksLikeInstrumentDescription (const juce::PluginDescription& description)
{
    if (description.isInstrument)
        return true;

    const auto category = description.category.toLowerCase();
    juce::StringArray tokens;
    // For example, "fx|synth" holds the "fx" token, but "fx |synth" does not, so the instrument
    // words still count in the second case.
    tokens.addTokens (category, "|", "");

    // Effects often name the instrument they are meant for ("Fx|Synth"); the "fx" token
    // silences the instrument words. The tokens are deliberately not trimmed here.
    if (! tokens.contains ("fx"))
        for (auto& word : instrumentCategories())
            if (category.contains (word))
                return true;

    // The check matches the type's name or its bundle's base name, ignoring case.
    return description.name.equalsIgnoreCase ("Kick 3")
        || bundleBaseName (description.fileOrIdentifier).equalsIgnoreCase ("Kick 3");
}

bool hasNoAudio (const juce::PluginDescription& description)
{
    // Only a type with no inputs and no outputs qualifies; a type with outputs only counts as
    // having audio.
    return description.numInputChannels <= 0 && description.numOutputChannels <= 0;
}

bool isRollableDescription (const juce::PluginDescription& description,
                            const juce::String& pluginFilter)
{
    return isRollableDescription (description, pluginFilter, tesk::scan::isBlacklistedBundle);
}

bool isOfferedEffect (const juce::PluginDescription& description, const BundleBarTest& isBarredBundle)
{
    if (isSelfBundle (description.fileOrIdentifier))
        return false;

    if (description.name.equalsIgnoreCase ("Tesk") || description.name.equalsIgnoreCase ("Quillow"))
        return false;

    // An empty bar test bars nothing.
    if (isBarredBundle != nullptr && isBarredBundle (description.fileOrIdentifier))
        return false;

    return ! looksLikeInstrumentDescription (description) && ! hasNoAudio (description);
}

bool isRollableDescription (const juce::PluginDescription& description,
                            const juce::String& pluginFilter,
                            const BundleBarTest& isBarredBundle)
{
    // The filter is matched as a substring, ignoring case; an empty filter lets every name
    // through.
    if (pluginFilter.isNotEmpty() && ! description.name.containsIgnoreCase (pluginFilter))
        return false;

    return isOfferedEffect (description, isBarredBundle) && ! isVirtualRoomMonitor (description);
}

juce::String pluginKey (const juce::String& fileOrIdentifier, const juce::String& name)
{
    // For example, ("/P/Echo.vst3", "Echo") gives "/p/echo.vst3|echo".
    return (fileOrIdentifier + "|" + name).toLowerCase();
}

juce::String makerKey (const juce::PluginDescription& description)
{
    return description.manufacturerName.trim().toLowerCase();
}
}
