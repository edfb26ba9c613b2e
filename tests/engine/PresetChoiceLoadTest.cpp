// The load pipeline around the preset choice: the roll worker fills the preset indexes ahead of
// it, and the installation survives a plug-in that throws inside it.

#include "LoadTestSupport.h"
#include "ProcessorTestAccess.h"
#include "roll/MakerPresetIndex.h"
#include "roll/StandardPresetIndex.h"
#include "support/PresetTestPlugin.h"

namespace
{
    using Access = TeskProcessorTestAccess;
    using namespace tesk::test;

    // An ASSERT failure inside a void helper ends only the helper, so the calling test carries on
    // and reports its own later failures.
    void writeFile (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
    }
}

// The long spin keeps the load waiting after the roll worker has read both preset sources.
// Deleting the folders at that point shows that the indexes were filled before the preset choice,
// not during it.
TEST (PresetChoiceLoad, TheRollWorkerFillsBothPresetIndexesAheadOfTheChoice)
{
    const auto plugins = makeTempFolder ("plugins");
    const auto bundle = makeRenamedCopies (plugins, 1, "Valhalla Zoo")[0];
    useOnlyScanFolder (plugins);

    const auto standard = makeTempFolder ("vst3presets");
    writeFile (standard.getChildFile ("Maker/Plug/Any.vstpreset"), "VST3" + juce::String::repeatedString ("0", 36));
    const auto shared = makeTempFolder ("shared");
    // The test expects the preset's name to be the file name without its extension, which here is
    // Hall.
    writeFile (shared.getChildFile ("Valhalla DSP, LLC/Valhalla Zoo 0001/Hall.vpreset"), "<p Size=\"0.5\"/>");
    tesk::roll::setStandardPresetFoldersForTesting ({ standard });
    tesk::roll::setMakerPresetFoldersForTesting ({ { shared }, {} });

    ScopedEnv spin ("TESK_MIN_SPIN_MS", "5000");    // holds the load back while the test looks
    LogCapture log;
    TeskProcessor p;
    p.requestRandomPlugin (0);
    ASSERT_TRUE (waitForLog (log, "roll: holding the spin for")) << log.text();

    // Whatever the disk holds from now on, the indexes already know what was there.
    ASSERT_TRUE (standard.deleteRecursively());
    ASSERT_TRUE (shared.deleteRecursively());

    // Both counts come from the indexes, because the folders they were built from are already
    // gone.
    EXPECT_EQ (tesk::roll::getStandardPresetEntries().size(), 1u);
    const auto entries = tesk::roll::getProprietaryPresetEntries (describeBundle (bundle));
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].presetName, "Hall");
}

// Reading the Drive parameter throws, so the preset choice fails partway through. The slot must
// still become ready, with the first of its two programs, and the log must say so.
TEST (PresetChoiceLoad, APluginThatThrowsDuringTheChoiceIsInstalledWithItsFirstProgram)
{
    useOnlyScanFolder (makeTempFolder ("empty"));
    tesk::roll::setStandardPresetFoldersForTesting ({});
    tesk::roll::setMakerPresetFoldersForTesting ({});

    PresetTestPlugin::Options o;
    o.parameters = { { "Drive", {} } };
    o.parameters[0].throwsOnRead = true;
    o.programs = { { "Factory", -1.0f }, { "Loud", 1.0f } };

    juce::PluginDescription description;
    description.name = "Thrower";
    description.fileOrIdentifier = "/fake/Thrower.vst3";

    LogCapture log;
    TeskProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto id = p.addSlot();

    // The generation is read from the slot itself so the installation matches that slot. The call
    // runs synchronously, which lets the view be checked at once.
    p.installIntoSlot (id, std::make_unique<PresetTestPlugin> (o), description, {}, false, Access::generation (p, id));

    const auto view = p.getTeskView().slots[0];
    EXPECT_EQ (view.phase, (int) TeskProcessor::SlotPhase::ready);
    EXPECT_EQ (view.presetName, "Factory");
    EXPECT_TRUE (log.contains ("install: \"Thrower\" failed while its preset was chosen - first program")) << log.text();
    EXPECT_TRUE (log.contains ("install: preset \"Factory\" (1/2)")) << log.text();
    EXPECT_TRUE (log.contains ("install: READY \"Thrower\"")) << log.text();
}
