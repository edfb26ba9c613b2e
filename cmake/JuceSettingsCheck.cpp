// The JUCE settings that Tesk's behaviour rests on, checked at compile time in every target that
// uses JUCE, each with its own flags (tesk_check_juce_settings in cmake/TeskJuce.cmake): the JUCE
// library, Tesk's own code, the plug-in and standalone application as they ship, the helper
// program, the tests and the benchmarks. A target set up with other settings does not build, so
// the tests run the JUCE that users get.
//
// JUCE's modules only fill in a default for a setting nobody gave, so every setting Tesk relies on
// must be given, with its value, on the command line; no JUCE header is needed to check them.

#include <string_view>

#if ! (defined (JUCE_JACK) && defined (JUCE_ALSA) && defined (JUCE_JACK_CLIENT_NAME)           \
        && defined (JUCE_PLUGINHOST_VST3) && defined (JUCE_PLUGINHOST_AU)                      \
        && defined (JUCE_PLUGINHOST_LV2) && defined (JUCE_PLUGINHOST_LADSPA)                   \
        && defined (JUCE_VST3_CAN_REPLACE_VST2) && defined (JUCE_WEB_BROWSER)                  \
        && defined (JUCE_USE_CURL) && defined (JUCE_DISPLAY_SPLASH_SCREEN))
 #error "built without Tesk's JUCE settings: link tesk_juce (TESK_JUCE_DEFINITIONS in cmake/TeskJuce.cmake)"
#endif

static_assert (JUCE_JACK == 1 && JUCE_ALSA == 1,
               "the standalone application plays through JACK or ALSA");

static_assert (std::string_view (JUCE_JACK_CLIENT_NAME) == "Tesk",
               "JACK shows the standalone application as Tesk");

#ifdef JucePlugin_Name
static_assert (std::string_view (JUCE_JACK_CLIENT_NAME) == JucePlugin_Name,
               "JACK shows the standalone application under the plug-in's own name");
#endif

#if defined (JUCE_MODAL_LOOPS_PERMITTED) && JUCE_MODAL_LOOPS_PERMITTED
 #error "no modal loops: inside a host, a nested event loop would run the host's and other plug-ins' callbacks in the middle of one of Tesk's"
#endif

static_assert (JUCE_PLUGINHOST_VST3 == 1
                 && JUCE_PLUGINHOST_AU == 0 && JUCE_PLUGINHOST_LV2 == 0 && JUCE_PLUGINHOST_LADSPA == 0,
               "Tesk hosts VST3 effects, and only those");

static_assert (JUCE_VST3_CAN_REPLACE_VST2 == 0,
               "the plug-in's VST3 class ID is its own, not one derived from a VST2 ID");

static_assert (JUCE_WEB_BROWSER == 0 && JUCE_USE_CURL == 0,
               "the editor's page is shown by the TeskWebView helper program, not in Tesk's process");

static_assert (JUCE_DISPLAY_SPLASH_SCREEN == 0, "no splash screen over the editor");
