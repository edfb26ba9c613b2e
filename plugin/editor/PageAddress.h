#pragma once

#include <juce_core/juce_core.h>

namespace tesk::editor
{
/** The maker's page: the https origin set at build time (tesk::uiOrigin, a build setting) with the page's path. */
juce::String defaultPageAddress();

/** The address the editor loads: the trimmed "TESK_UI_URL" value, or the default page when it
    is blank, with "v=" and the build stamp's ASCII letters and digits appended as one more
    query parameter. Nothing random goes in, so the page's cache works across starts. */
juce::String pageAddressFor (const juce::String& environmentValue, const juce::String& buildStamp,
                             const juce::String& defaultAddress);

/** The origin a browser gives a page at this address ("https://host" or "http://host:port",
    scheme and host in lower case, the scheme's default port left out), or an empty string for
    an address that is not http or https. Only a page of this origin may use the bridge: an
    opaque origin (a file, a data address) would let any other such page in. */
juce::String originOf (const juce::String& address);
}
