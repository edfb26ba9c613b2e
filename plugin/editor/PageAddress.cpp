/*
 * Builds the address the editor loads and reduces an address to the origin that gates the script
 * bridge. The default address comes from the maker's origin or the shipped page, and a build stamp
 * is appended as a query parameter. The origin is cut out of the text by plain string steps:
 * scheme, then authority, then host and port.
 */
#include "editor/PageAddress.h"

#include "core/BuildInfo.h"
#include "platform/webview/ShippedPage.h"

namespace tesk::editor
{
juce::String defaultPageAddress (const juce::String& makerOrigin)
{
    const auto origin = makerOrigin.trim();

    if (origin.isEmpty())
        return juce::String (webview::shippedpage::origin()) + "/index.html?plugin=1";

    return origin + "/tesk/ui/index.html?plugin=1";
}

juce::String defaultPageAddress()
{
    return defaultPageAddress (tesk::uiOrigin);
}

juce::String pageAddressFor (const juce::String& environmentValue, const juce::String& buildStamp,
                             const juce::String& defaultAddress)
{
    auto address = environmentValue.trim();

    if (address.isEmpty())
        address = defaultAddress;

    juce::String stamp;

    // Only ASCII letters and digits survive, so the stamp needs no escaping in the query: "1.2-rc
    // 3" gives "12rc3".
    for (auto c : buildStamp)
        if (juce::isPositiveAndBelow (c, (juce::juce_wchar) 128) && juce::CharacterFunctions::isLetterOrDigit (c))
            stamp += c;

    // An address that already has a query gets "&"; otherwise "?" starts one.
    return address + (address.containsChar ('?') ? "&" : "?") + "v=" + stamp;
}

juce::String originOf (const juce::String& address)
{
    const auto text = address.trim();
    const auto scheme = text.upToFirstOccurrenceOf ("://", false, false).toLowerCase();

    // The shipped page's scheme has one host and no port: its pages share one origin.
    if (scheme == webview::shippedpage::scheme)
        return text.startsWithIgnoreCase (webview::shippedpage::origin() + "/") ? juce::String (webview::shippedpage::origin())
                                                                               : juce::String();

    if (! text.contains ("://") || (scheme != "http" && scheme != "https"))
        return {};

    auto authority = text.fromFirstOccurrenceOf ("://", false, false);
    authority = authority.substring (0, [&]
    {
        const auto end = authority.indexOfAnyOf ("/?#");
        return end < 0 ? authority.length() : end;
    }());
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    // The port follows the last colon outside an IPv6 literal's brackets.
    const auto colon = authority.lastIndexOfChar (':');
    // The colons inside "[::1]" all come before the closing bracket, so a bare IPv6 literal is not
    // read as having a port.
    const bool hasPort = colon >= 0 && colon > authority.lastIndexOfChar (']');
    const auto host = (hasPort ? authority.substring (0, colon) : authority).toLowerCase();
    auto port = hasPort ? authority.substring (colon + 1) : juce::String();

    if (host.isEmpty() || ! port.containsOnly ("0123456789"))
        return {};

    port = port.trimCharactersAtStart ("0");

    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
        port = {};

    return scheme + "://" + host + (port.isNotEmpty() ? ":" + port : juce::String());
}
}
