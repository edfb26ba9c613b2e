#include "catalogue/SelfBundle.h"
#include "core/HelperPrograms.h"
#include "core/UserFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST (SelfBundle, MatchesOwnBundlesOnly)
{
    struct Case { const char* path; bool expected; };
    const Case cases[] = {
        { "/Library/Audio/Plug-Ins/VST3/Tesk.vst3", true },
        { "C:\\Plug-Ins\\QUILLOW.VST3", true },
        { "/usr/lib/vst3/Tesk.vst3/Contents/x86_64-linux/Tesk.so", true },
        { "/x/Tesk.vst3.bak", true },
        { "/x/MyTesk.vst3", true },
        { "/x/Tesk.component", false },
        { "Tesk", false },
        { "/usr/lib/vst3/Other.vst3", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (isSelfBundle (c.path), c.expected) << c.path;
}

TEST (UserFiles, CacheFileLivesInThePerUserFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (pluginCacheFile(), home.getChildFile (".config/MOLV Tesk/plugin-cache.xml"));
    EXPECT_FALSE (pluginCacheFile().getParentDirectory().exists());
}

TEST (HelperPrograms, LookBesideTheModuleThenBesideItsBundle)
{
    struct Case { const char* module; std::vector<const char*> places; };
    const Case cases[] = {
        // The standalone application and its helpers, wherever it was installed.
        { "/home/u/.local/lib/tesk/Tesk", { "/home/u/.local/lib/tesk/TeskScanner" } },
        // The plug-in's library inside its bundle: the bundle's own folder, then beside it.
        { "/home/u/.vst3/Tesk.vst3/Contents/x86_64-linux/Tesk.so",
          { "/home/u/.vst3/Tesk.vst3/Contents/x86_64-linux/TeskScanner", "/home/u/.vst3/TeskScanner" } },
        // A library in a folder merely called "Contents" is no bundle.
        { "/opt/Contents/lib/Tesk.so", { "/opt/Contents/lib/TeskScanner" } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray expected;
        for (auto* place : c.places)
            expected.add (place);

        juce::StringArray places;
        for (const auto& place : tesk::helperProgramPlaces (juce::File (c.module), "TeskScanner"))
            places.add (place.getFullPathName());

        EXPECT_EQ (places, expected) << c.module;
    }
}

TEST (HelperPrograms, TheShippedPageIsBesideTheProgramOrInTheBundlesResources)
{
    struct Case { const char* module; std::vector<const char*> places; };
    const Case cases[] = {
        { "/home/u/.local/lib/tesk/Tesk", { "/home/u/.local/lib/tesk/page" } },
        { "/home/u/.vst3/Tesk.vst3/Contents/x86_64-linux/Tesk.so",
          { "/home/u/.vst3/Tesk.vst3/Contents/x86_64-linux/page", "/home/u/.vst3/Tesk.vst3/Contents/Resources/page" } },
        { "/opt/Contents/lib/Tesk.so", { "/opt/Contents/lib/page" } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray expected, places;
        for (auto* place : c.places)
            expected.add (place);
        for (const auto& place : tesk::shippedPagePlaces (juce::File (c.module)))
            places.add (place.getFullPathName());

        EXPECT_EQ (places, expected) << c.module;
    }

    // No page sits beside a test program: the first place is named, for the message.
    EXPECT_EQ (tesk::findShippedPageFolder(), tesk::loadedModuleFile().getSiblingFile ("page"));
}

TEST (HelperPrograms, FoundBesideTheRunningProgramHoweverItWasStarted)
{
    // This test program is the main program here, as the standalone application is: its file
    // comes from the kernel, not from how it was started.
    char target[4096] = {};
    ASSERT_GT (::readlink ("/proc/self/exe", target, sizeof (target) - 1), 0);
    EXPECT_EQ (tesk::loadedModuleFile(), juce::File (target));

    // No helper program sits beside a test program.
    EXPECT_EQ (tesk::findHelperProgram ("NoSuchHelper"), juce::File());
}
