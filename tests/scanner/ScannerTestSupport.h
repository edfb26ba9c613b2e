#pragma once

#include "catalogue/BundleTime.h"
#include "catalogue/HelperProgram.h"
#include "catalogue/HelperWorkers.h"
#include "catalogue/ScanFolders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk::test
{
inline juce::File scannerProgram()                     { return juce::File (TESK_SCANNER_PATH); }

/** One of the stand-in bundles built for these tests (Quiet, Crash, Hang, Flood, Throw). */
inline juce::File testBundle (const juce::String& kind)
{
    return juce::File (TESK_CATALOGUE_BUNDLES_DIR).getChildFile ("Tesk" + kind + "Test.vst3");
}

/** A copy of a stand-in bundle under another name, its module renamed to match. */
inline juce::File copyOfBundle (const juce::String& kind, const juce::File& folder, const juce::String& name)
{
    const auto source = testBundle (kind);
    const auto copy = folder.getChildFile (name + ".vst3");
    const auto module = tesk::scan::bundleModuleFile (copy);
    module.getParentDirectory().createDirectory();
    tesk::scan::bundleModuleFile (source).copyFileTo (module);
    return copy;
}

/** Every stand-in module appends the id of the process that opened it to this file. */
class OpenLog
{
public:
    OpenLog() : file (makeTempFolder ("opens").getChildFile ("opens.txt")), env ("TESK_TEST_OPEN_LOG", file.getFullPathName()) {}

    juce::StringArray processIds() const
    {
        juce::StringArray ids;
        ids.addLines (file.loadFileAsString());
        ids.removeEmptyStrings();
        return ids;
    }

private:
    juce::File file;
    ScopedEnv env;
};

/** Bundles opened in helper processes started from the scanner built for these tests, one
    helper unless a test asks for more, no standard folders; every helper goes when the test ends. */
struct HelperFixture : ::testing::Test
{
    void SetUp() override
    {
        tesk::scan::setStandardScanFoldersForTesting ({});
        tesk::scan::setHelperExecutableForTesting (scannerProgram());
        tesk::scan::setHelperCountForTesting (1);
    }

    void TearDown() override
    {
        tesk::scan::shutdownWorkers();
    }
};
}
