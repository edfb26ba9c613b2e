# Shared compiler settings, and the JUCE modules compiled once into one static library
# that the test programs, the benchmarks and the helper programs link.

add_library(tesk_options INTERFACE)
target_link_libraries(tesk_options INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

# Debian strips JUCE's bundled FLAC and Ogg Vorbis sources, so whatever links
# juce_audio_formats has to link the system codecs itself.
pkg_check_modules(TESK_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
target_link_libraries(tesk_options INTERFACE PkgConfig::TESK_CODECS)

set(TESK_JUCE_DEFINITIONS
    JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_AU=0 JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_LV2=0
    JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=1 JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_JACK=0 JUCE_ALSA=1)

add_library(tesk_juce STATIC)
target_link_libraries(tesk_juce
    PRIVATE juce::juce_audio_utils juce::juce_audio_processors juce::juce_dsp juce::juce_gui_extra
    PUBLIC  tesk_options juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(tesk_juce
    PUBLIC ${TESK_JUCE_DEFINITIONS}
    # consumers see the module availability flags and include folders the modules set up
    INTERFACE $<TARGET_PROPERTY:tesk_juce,COMPILE_DEFINITIONS>)
target_include_directories(tesk_juce INTERFACE $<TARGET_PROPERTY:tesk_juce,INCLUDE_DIRECTORIES>)
set_target_properties(tesk_juce PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
