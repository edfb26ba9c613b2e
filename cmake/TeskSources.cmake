# Our own sources: compiled once into tesk_core for the tests and benchmarks, and again
# into the Tesk plug-in (standalone application and VST3), which carries its own JUCE build.

file(GLOB_RECURSE TESK_PLUGIN_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/plugin/*.cpp)
# The web view helper program is a separate executable with sources of its own, and
# plugin/platform/standalone/ holds what only the standalone application runs (its checks before
# the framework's wrapper opens a window or reads its settings).
list(FILTER TESK_PLUGIN_SOURCES EXCLUDE REGEX "/plugin/platform/(webview/helper|standalone)/")
file(GLOB TESK_STANDALONE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugin/platform/standalone/*.cpp)

# The build stamp, in the compiler's __DATE__ " " __TIME__ form ("Aug  1 2026 13:01:15").
string(TIMESTAMP _month "%b")
string(TIMESTAMP _day "%d")
string(TIMESTAMP _rest "%Y %H:%M:%S")
math(EXPR _day "${_day}")
if(_day LESS 10)
  set(_day " ${_day}")
endif()
set(TESK_BUILD_STAMP "${_month} ${_day} ${_rest}")
set(TESK_VERSION "${PROJECT_VERSION}")
# The maker's web server, whose "/tesk/ui/index.html?plugin=1" is the editor's default page
# (TESK_UI_URL overrides it at run time).
set(TESK_UI_ORIGIN "https://molv.example" CACHE STRING "https origin of the editor's default page")
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildInfo.cpp.in ${CMAKE_BINARY_DIR}/generated/BuildInfo.cpp @ONLY)
list(APPEND TESK_PLUGIN_SOURCES ${CMAKE_BINARY_DIR}/generated/BuildInfo.cpp)

add_library(tesk_core STATIC ${TESK_PLUGIN_SOURCES})
target_include_directories(tesk_core PUBLIC ${CMAKE_SOURCE_DIR}/plugin)
target_link_libraries(tesk_core PUBLIC tesk_juce)

# Same sources, instrumented with AddressSanitizer, for the shut-down tests; JUCE itself
# stays uninstrumented (the runtime still catches every use of freed memory in our code).
add_library(tesk_core_asan STATIC EXCLUDE_FROM_ALL ${TESK_PLUGIN_SOURCES})
target_include_directories(tesk_core_asan PUBLIC ${CMAKE_SOURCE_DIR}/plugin)
target_compile_options(tesk_core_asan PUBLIC -fsanitize=address -fno-omit-frame-pointer)
target_link_options(tesk_core_asan PUBLIC -fsanitize=address)
target_link_libraries(tesk_core_asan PUBLIC tesk_juce)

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
target_sources(Tesk PRIVATE ${TESK_PLUGIN_SOURCES})
target_include_directories(Tesk PRIVATE ${CMAKE_SOURCE_DIR}/plugin)
target_compile_definitions(Tesk PUBLIC
    JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_VST3_CAN_REPLACE_VST2=0 JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_JACK=1 JUCE_ALSA=1 JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_AU=0)
target_link_libraries(Tesk
    PRIVATE juce::juce_audio_utils juce::juce_audio_processors juce::juce_dsp juce::juce_gui_extra
    PUBLIC  tesk_options)
target_sources(Tesk_Standalone PRIVATE ${TESK_STANDALONE_SOURCES})
target_include_directories(Tesk_Standalone PRIVATE ${CMAKE_SOURCE_DIR}/plugin)
