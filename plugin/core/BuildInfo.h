#pragma once

namespace tesk
{
/** The date and time the program was built, as "Aug 21 2026 13:01:15". */
extern const char* const buildStamp;

/** The product version, "1.2.1". */
extern const char* const versionString;

/** The https origin of the maker's web server, which then serves the editor's default page;
    empty when the build names none (the editor shows the page that ships with Tesk). */
extern const char* const uiOrigin;
}
