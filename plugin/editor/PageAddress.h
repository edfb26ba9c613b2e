#pragma once

#include <juce_core/juce_core.h>

namespace tesk::editor
{
/** The page the editor shows unless "TESK_UI_URL" names one: the maker's page when the build
    names the maker's https origin (tesk::uiOrigin, a build setting), otherwise the page that
    ships with Tesk ("tesk://page/index.html?plugin=1", served by the web view from the page
    folder installed beside Tesk). */
juce::String defaultPageAddress();

/** The same for a given maker's origin (empty: none). Pure. */
juce::String defaultPageAddress (const juce::String& makerOrigin);

/** The address the editor loads: the trimmed "TESK_UI_URL" value, or the default page when it
    is blank, with "v=" and the build stamp's ASCII letters and digits appended as one more
    query parameter. Nothing random goes in, so the page's cache works across starts. */
juce::String pageAddressFor (const juce::String& environmentValue, const juce::String& buildStamp,
                             const juce::String& defaultAddress);

/** The origin a browser gives a page at this address ("https://host" or "http://host:port",
    scheme and host in lower case, the scheme's default port left out; "tesk://page" for the
    shipped page), or an empty string for any other address. Only a page of this origin may use
    the bridge: an opaque origin (a file, a data address) would let any other such page in. */
juce::String originOf (const juce::String& address);
}
