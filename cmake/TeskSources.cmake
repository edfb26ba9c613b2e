# Our own sources, compiled once into tesk_core with the JUCE library's settings, and linked into
# the Tesk plug-in (standalone application and VST3), the tests and the benchmarks. The plug-in's
# own target compiles only what JUCE needs to build with the plug-in's name and codes: its
# wrappers and their utilities.

file(GLOB_RECURSE TESK_PLUGIN_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/plugin/*.cpp)
# The web view helper program is a separate executable with sources of its own, and
# plugin/platform/standalone/ holds what only the standalone application runs (its checks before
# the framework's wrapper opens a window or reads its settings, and its application object).
list(FILTER TESK_PLUGIN_SOURCES EXCLUDE REGEX "/plugin/platform/(webview/helper|standalone)/")
file(GLOB TESK_STANDALONE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugin/platform/standalone/*.cpp)

# The build stamp is written at build time, again by every build in which one of Tesk's own
# sources, build files or page files changed, so the log, last-session.txt and the page
# address's v= name the build that made the program; a build that changes nothing keeps it.
file(GLOB_RECURSE TESK_STAMPED_FILES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/plugin/*.cpp ${CMAKE_SOURCE_DIR}/plugin/*.h
     ${CMAKE_SOURCE_DIR}/page/* ${CMAKE_SOURCE_DIR}/cmake/*)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/generated/BuildStamp.cpp
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${CMAKE_BINARY_DIR}/generated/BuildStamp.cpp
            -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildStamp.cmake
    DEPENDS ${TESK_STAMPED_FILES} ${CMAKE_SOURCE_DIR}/CMakeLists.txt
    COMMENT "Stamping the build"
    VERBATIM)
list(APPEND TESK_PLUGIN_SOURCES ${CMAKE_BINARY_DIR}/generated/BuildStamp.cpp)
set(TESK_VERSION "${PROJECT_VERSION}")
# The maker's web server, whose "/tesk/ui/index.html?plugin=1" is then the editor's default page
# (TESK_UI_URL overrides it at run time). Empty: the editor shows the page that ships with Tesk.
set(TESK_UI_ORIGIN "" CACHE STRING "https origin of the maker's editor page (empty: the page shipped with Tesk)")
# Build folders configured before the page shipped hold a placeholder that never resolves.
if(TESK_UI_ORIGIN STREQUAL "https://molv.example")
  set(TESK_UI_ORIGIN "" CACHE STRING "https origin of the maker's editor page (empty: the page shipped with Tesk)" FORCE)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildInfo.cpp.in ${CMAKE_BINARY_DIR}/generated/BuildInfo.cpp @ONLY)
list(APPEND TESK_PLUGIN_SOURCES ${CMAKE_BINARY_DIR}/generated/BuildInfo.cpp)

add_library(tesk_core STATIC ${TESK_PLUGIN_SOURCES})
target_include_directories(tesk_core PUBLIC ${CMAKE_SOURCE_DIR}/plugin)
target_link_libraries(tesk_core PUBLIC tesk_juce)
set_target_properties(tesk_core PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
tesk_check_juce_settings(tesk_core)

juce_add_plugin(Tesk
    COMPANY_NAME             "MOLV"
    BUNDLE_ID                com.molv.tesk
    PLUGIN_MANUFACTURER_CODE Molv
    PLUGIN_CODE              Tesk
    PRODUCT_NAME             "Tesk"
    VERSION                  ${TESK_VERSION}
    FORMATS                  Standalone VST3
    IS_SYNTH                 FALSE
    NEEDS_MIDI_INPUT         TRUE
    NEEDS_MIDI_OUTPUT        TRUE
    IS_MIDI_EFFECT           FALSE
    VST3_CATEGORIES          Fx
    COPY_PLUGIN_AFTER_BUILD  FALSE)
# JUCE's modules come from tesk_juce, so the plug-in links no module of its own: JUCE adds only
# the wrappers (to each format's target) and their utilities (to Tesk), compiled with the
# plug-in's name and codes and tesk_juce's settings.
target_link_libraries(Tesk PUBLIC tesk_core)
target_sources(Tesk_Standalone PRIVATE ${TESK_STANDALONE_SOURCES})
# The standalone application object is our own (plugin/platform/standalone/TeskStandaloneApp.cpp):
# the framework's window and settings as its stock one sets them up, plus keeping the chain when
# the program is ended by a signal and shortly after every change.
target_compile_definitions(Tesk_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
tesk_check_juce_settings(Tesk Tesk_Standalone Tesk_VST3)

# Where the shipped programs are, in any build configuration: the helper programs go beside the
# standalone executable, and the tests and scripts find both forms here.
set(TESK_STANDALONE_DIR "$<TARGET_FILE_DIR:Tesk_Standalone>")
set(TESK_VST3_BUNDLE "$<TARGET_GENEX_EVAL:Tesk_VST3,$<TARGET_PROPERTY:Tesk_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/artefacts.sh CONTENT
"# Written by CMake: where this build puts Tesk (read by scripts/run.sh and scripts/install.sh).
tesk_standalone='$<TARGET_FILE:Tesk_Standalone>'
tesk_vst3_bundle='${TESK_VST3_BUNDLE}'
")
