#pragma once

#include <algorithm>
#include <optional>
#include <string>

/** The address scheme under which the web view helper serves the page that ships with Tesk, and
    the pure rules of what it serves.

    The page's folder is installed beside Tesk's own code. The helper answers addresses of the form
    "tesk://page/<path>" from that folder only: no other host, no hidden file or folder (which
    covers ".."), nothing outside the folder. The origin a page served so gets is "tesk://page",
    which no page from the network can have, so the bridge's origin rule keeps every other page out.

    Shared by the plug-in and the helper program, which does not use JUCE: plain C++ only.
*/
namespace tesk::webview::shippedpage
{
constexpr const char* scheme = "tesk";
constexpr const char* host = "page";

/** "tesk://page", the origin of every page served from the folder. */
inline std::string origin()
{
    return std::string (scheme) + "://" + host;
}

/** The path inside the page folder that an address names ("index.html", "img/logo.png"), with
    percent escapes decoded; an address ending in "/" names its "index.html". Nothing for an
    address of another scheme or host, or whose path would leave the folder, reach a hidden file
    or hold a backslash, an empty segment or a control character. Pure. */
inline std::optional<std::string> relativeFileFor (const std::string& address)
{
    const auto prefix = origin() + "/";

    if (address.size() < prefix.size())
        return std::nullopt;

    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        auto c = address[i];

        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

        if (c != prefix[i])
            return std::nullopt;
    }

    auto path = address.substr (prefix.size());
    path = path.substr (0, path.find_first_of ("?#"));

    const auto hexValue = [] (char c) -> int
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };

    std::string decoded;

    for (std::size_t i = 0; i < path.size(); ++i)
    {
        if (path[i] != '%')
        {
            decoded.push_back (path[i]);
            continue;
        }

        if (i + 2 >= path.size())
            return std::nullopt;

        const auto high = hexValue (path[i + 1]), low = hexValue (path[i + 2]);

        if (high < 0 || low < 0)
            return std::nullopt;

        decoded.push_back ((char) (high * 16 + low));
        i += 2;
    }

    if (decoded.empty() || decoded.back() == '/')
        decoded += "index.html";

    std::size_t start = 0;

    while (start <= decoded.size())
    {
        const auto end = std::min (decoded.find ('/', start), decoded.size());
        const auto segment = decoded.substr (start, end - start);

        if (segment.empty() || segment[0] == '.')
            return std::nullopt;

        for (const auto c : segment)
            if ((unsigned char) c < 0x20 || c == 0x7f || c == '\\')
                return std::nullopt;

        start = end + 1;
    }

    return decoded;
}

/** The content type the helper gives a file of the page, by its name's extension. Pure. */
inline const char* contentTypeFor (const std::string& relativePath)
{
    const auto dot = relativePath.rfind ('.');
    auto extension = dot == std::string::npos ? std::string() : relativePath.substr (dot + 1);

    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

    struct Type { const char* extension; const char* type; };
    static constexpr Type types[] = {
        { "html", "text/html" }, { "htm", "text/html" }, { "js", "text/javascript" },
        { "mjs", "text/javascript" }, { "css", "text/css" }, { "json", "application/json" },
        { "svg", "image/svg+xml" }, { "png", "image/png" }, { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" }, { "gif", "image/gif" }, { "ico", "image/x-icon" },
        { "woff2", "font/woff2" }, { "woff", "font/woff" }, { "ttf", "font/ttf" },
        { "txt", "text/plain" }
    };

    for (const auto& t : types)
        if (extension == t.extension)
            return t.type;

    return "application/octet-stream";
}
}
