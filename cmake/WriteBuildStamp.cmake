# Run by the build (cmake -P) whenever Tesk's own sources or the page changed: writes the build
# stamp, in the compiler's __DATE__ " " __TIME__ form ("Aug  1 2026 13:01:15"), into OUTPUT.
string(TIMESTAMP _month "%b")
string(TIMESTAMP _day "%d")
string(TIMESTAMP _rest "%Y %H:%M:%S")
math(EXPR _day "${_day}")
if(_day LESS 10)
  set(_day " ${_day}")
endif()

set(_text "// Written at build time by cmake/WriteBuildStamp.cmake.
#include \"core/BuildInfo.h\"

namespace tesk
{
const char* const buildStamp = \"${_month} ${_day} ${_rest}\";
}
")

# Always written: the build runs this only when an input changed, and an output left older than
# that input would have it run again on every later build.
file(WRITE "${OUTPUT}" "${_text}")
