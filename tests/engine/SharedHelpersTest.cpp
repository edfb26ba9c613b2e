#include "catalogue/SelfBundle.h"
#include "core/UserFiles.h"

#include <gtest/gtest.h>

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
