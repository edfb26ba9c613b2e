/*
 * Tells whether a path names one of the product's own bundles: back-slashes are turned into
 * slashes and the bundle names are matched ignoring case.
 */
#include "catalogue/SelfBundle.h"

bool isSelfBundle (const juce::String& path)
{
    static const juce::StringArray wrapperBundles { "Tesk.vst3", "Quillow.vst3" };

    const auto normalised = path.replaceCharacter ('\\', '/');

    for (const auto& bundle : wrapperBundles)
        if (normalised.containsIgnoreCase ("/" + bundle) || normalised.endsWithIgnoreCase (bundle))
            return true;

    return false;
}
