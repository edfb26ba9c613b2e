# Shared compiler settings, and the JUCE modules compiled once, with one list of settings, into
# one static library that everything links: the plug-in and standalone application that ship, the
# helper programs, the tests and the benchmarks. The tests so run the same JUCE that users get.

add_library(tesk_options INTERFACE)
target_link_libraries(tesk_options INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

# Debian strips JUCE's bundled FLAC and Ogg Vorbis sources, so whatever links
# juce_audio_formats has to link the system codecs itself.
pkg_check_modules(TESK_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
target_link_libraries(tesk_options INTERFACE PkgConfig::TESK_CODECS)

# The one list of JUCE settings; cmake/JuceSettingsCheck.cpp says why each matters and holds every
# target to them. Modal loops stay off, as JUCE has them by default. The JACK client is named here
# because JUCE only takes the plug-in's name for it when compiled inside the plug-in's own target.
set(TESK_JUCE_DEFINITIONS
    JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_AU=0 JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_LV2=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_JACK=1 JUCE_ALSA=1 JUCE_JACK_CLIENT_NAME="Tesk")

set(TESK_JUCE_SETTINGS_CHECK ${CMAKE_CURRENT_LIST_DIR}/JuceSettingsCheck.cpp)

# tesk_check_juce_settings (target...)
# Compiles the settings check with each target's own flags: a target whose JUCE settings differ
# from the shipped ones does not build. Warnings count as errors there, as a setting given twice
# with two values only draws a warning (and the last one wins).
function(tesk_check_juce_settings)
  foreach(target IN LISTS ARGN)
    target_sources(${target} PRIVATE ${TESK_JUCE_SETTINGS_CHECK})
    set_source_files_properties(${TESK_JUCE_SETTINGS_CHECK} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS -Werror)
  endforeach()
endfunction()

# Compiled the way the plug-in's own code is: position independent and with hidden symbols, so
# that the VST3 module exports its entry points and nothing of JUCE's.
add_library(tesk_juce STATIC)
target_link_libraries(tesk_juce
    PRIVATE juce::juce_audio_utils juce::juce_audio_processors juce::juce_dsp juce::juce_gui_extra
    PUBLIC  tesk_options juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(tesk_juce
    PUBLIC ${TESK_JUCE_DEFINITIONS}
    # consumers see the module availability flags and include folders the modules set up
    INTERFACE $<TARGET_PROPERTY:tesk_juce,COMPILE_DEFINITIONS>)
target_include_directories(tesk_juce INTERFACE $<TARGET_PROPERTY:tesk_juce,INCLUDE_DIRECTORIES>)
set_target_properties(tesk_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
tesk_check_juce_settings(tesk_juce)
