// The preset choice with a real hosted VST3 plug-in, the zoo's "Zoo Gain".

#include "NksTestBytes.h"
#include "roll/MakerPresetIndex.h"
#include "roll/PresetChoice.h"
#include "roll/StandardPresetIndex.h"
#include "roll/Vst3Client.h"
#include "roll/VstPresetHeader.h"
#include "support/TestSupport.h"
#include "support/ZooHosting.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
    using namespace tesk::roll;
    using namespace tesk::test;

    juce::PluginDescription gainDescription()
    {
        auto types = zooTypes ("Zoo Gain");
        // Returns an empty description when zooTypes finds nothing, rather than indexing an empty
        // array.
        return types.isEmpty() ? juce::PluginDescription() : *types[0];
    }

    /** Seeds far apart: the framework's generator gives close first numbers for close seeds. */
    juce::Random seeded (int run)
    {
        return juce::Random ((juce::int64) (0x9e3779b97f4a7c15ull * (juce::uint64) (run + 1)));
    }

    juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return state;
    }

    void set (juce::AudioPluginInstance& plugin, const juce::String& name, float value)
    {
        auto* parameter = parameterNamed (plugin, name);
        // An ASSERT in a void helper returns only from this helper; the calling test carries on.
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }

    float valueOf (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        auto* parameter = parameterNamed (plugin, name);
        // -1 lies outside the 0..1 parameter range, so a missing name fails any EXPECT_NEAR
        // against a real value.
        return parameter != nullptr ? parameter->getValue() : -1.0f;
    }

    /** The parameter values a Zoo Gain state holds: its own state is a magic number, a count,
        then each parameter's id and value. */
    std::map<int, double> valuesIn (const juce::MemoryBlock& state)
    {
        std::map<int, double> values;
        // The binary state holds XML whose IComponent element carries the component state as
        // base64. A missing element or bad base64 gives an empty map, which expectSameValues
        // rejects.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        juce::MemoryBlock component;

        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
            || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
            return values;

        // Records start after the 8-byte head of a 4-byte magic and a 4-byte count. Each record is
        // 12 bytes, a 4-byte id then an 8-byte double, and at + 12 <= size stops before a cut-off
        // record. For example, a 44-byte block yields records at 8, 20 and 32.
        for (size_t at = 8; at + 12 <= component.getSize(); at += 12)
        {
            uint32_t id = 0;
            double value = 0;
            // Bytes are copied raw into native integers and doubles, so they are read in the
            // host's byte order.
            component.copyTo (&id, (int) at, sizeof (id));
            component.copyTo (&value, (int) at + 4, sizeof (value));
            values[(int) id] = value;
        }

        return values;
    }

    // Values travel to the plug-in's audio side in single precision, so they come back that close.
    void expectSameValues (const juce::MemoryBlock& state, const juce::MemoryBlock& expected, const juce::String& row)
    {
        const auto got = valuesIn (state), wanted = valuesIn (expected);
        ASSERT_EQ (got.size(), wanted.size()) << row;
        // Two empty maps would match trivially, so an empty result is a failure, not a pass.
        ASSERT_FALSE (got.empty()) << row;

        for (auto& [id, value] : wanted)
            EXPECT_NEAR (got.at (id), value, 1e-6) << row << ", parameter " << id;
    }

    /** The Zoo Gain with its sound moved away from its first program, and its state then. */
    struct ShapedGain
    {
        // Each ShapedGain hosts its own instance, and its three values differ from the first
        // program so that a restored state can be told apart.
        std::unique_ptr<juce::AudioPluginInstance> plugin = instantiateZoo ("Zoo Gain");
        juce::MemoryBlock state;

        ShapedGain()
        {
            set (*plugin, "Drive", 0.66f);
            set (*plugin, "Tone", 0.33f);
            set (*plugin, "Mix", 0.5f);
            state = stateOf (*plugin);      // also hands the values on to the plug-in
        }
    };
}

TEST (PresetChoiceZoo, AProgramSwitchSticksOnceAudioRuns)
{
    setStandardPresetFoldersForTesting ({});
    setMakerPresetFoldersForTesting ({});
    const auto description = gainDescription();

    // program: its name, and the Drive it sets
    const std::map<juce::String, std::pair<int, float>> programs { { "Warm Hall", { 1, 0.2f } },
                                                                   { "Program 3", { 2, 0.5f } },
                                                                   { "Big Room",  { 3, 0.1f } } };
    std::set<juce::String> seen;

    // 40 seeded runs bound the search; with three candidates, each should turn up well before
    // that.
    for (int run = 0; run < 40 && seen.size() < programs.size(); ++run)
    {
        auto plugin = instantiateZoo ("Zoo Gain");
        ASSERT_NE (plugin, nullptr);

        auto random = seeded (run);
        const auto choice = choosePresetOrDefault (*plugin, description, zooSampleRate, zooBlockSize, random);
        ASSERT_EQ (programs.count (choice.presetName), 1u) << choice.presetName;
        const auto [program, drive] = programs.at (choice.presetName);
        EXPECT_EQ (choice.index, program);
        // of is 4: Zoo Gain has four programs, and the first of them is not a candidate.
        EXPECT_EQ (choice.of, 4);
        seen.insert (choice.presetName);

        const auto chosenState = stateOf (*plugin);
        // Preparing and then running four blocks of sine is what a host does next. The checks
        // below show that the program, its Drive and every other value survive that start.
        plugin->prepareToPlay (zooSampleRate, zooBlockSize);
        auto sine = makeSine (2, zooBlockSize * 4);
        processInBlocks (*plugin, sine);

        EXPECT_EQ (plugin->getCurrentProgram(), program) << choice.presetName;
        EXPECT_NEAR (valueOf (*plugin, "Drive"), drive, 1e-6) << choice.presetName;
        expectSameValues (stateOf (*plugin), chosenState, choice.presetName + ": the first blocks changed nothing");
    }

    EXPECT_EQ (seen.size(), programs.size());
}

TEST (PresetChoiceZoo, AVstPresetFileRestoresTheStateItWasWrittenFrom)
{
    const ShapedGain source;
    // vst3PresetOf captures the shaped state as preset bytes, and vstPresetClassId reads their
    // class ID, which must be 32 characters.
    const auto preset = vst3PresetOf (*source.plugin);
    ASSERT_TRUE (preset.has_value());
    const auto classId = vstPresetClassId (preset->getData(), preset->getSize());
    ASSERT_EQ (classId.length(), 32);

    const auto root = makeTempFolder ("vst3presets");
    const auto file = root.getChildFile ("Zoo Audio/Zoo Gain/Crunchy.vstpreset");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (preset->getData(), preset->getSize()));
    // The file sits in a folder named like the plug-in and its class ID matches too, so either
    // rule can find it.
    setStandardPresetFoldersForTesting ({ root });
    setMakerPresetFoldersForTesting ({});

    const auto entries = getStandardPresetEntries();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].classId, classId);
    EXPECT_EQ (entries[0].folderName, "Zoo Gain");

    auto direct = instantiateZoo ("Zoo Gain");
    // Loading the bytes straight into a fresh instance is checked first, so a later failure points
    // at the choice rather than at the file.
    ASSERT_TRUE (loadVst3Preset (*direct, *preset));
    expectSameValues (stateOf (*direct), source.state, "loaded directly");

    // The choice finds it among the programs: one candidate in four.
    bool chosen = false;

    // With the preset as one of four candidates, 60 runs make missing it very unlikely. The loop
    // stops at the first run that picks it.
    for (int run = 0; run < 60 && ! chosen; ++run)
    {
        auto plugin = instantiateZoo ("Zoo Gain");
        auto random = seeded (run);
        const auto choice = choosePresetOrDefault (*plugin, gainDescription(), zooSampleRate, zooBlockSize, random);

        if (choice.presetName != "Crunchy")
            continue;

        chosen = true;
        EXPECT_EQ (choice.of, 4);
        // Only the range is checked, since the test does not fix where the preset sits among the
        // four.
        EXPECT_TRUE (juce::isPositiveAndBelow (choice.index, 4));
        expectSameValues (stateOf (*plugin), source.state, "chosen");
    }

    EXPECT_TRUE (chosen);
}

TEST (PresetChoiceZoo, AnNksFileFromCapturedStateRestoresTheParameters)
{
    const ShapedGain source;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (source.state.getData(), (int) source.state.getSize());
    ASSERT_NE (xml, nullptr);

    juce::MemoryBlock component, controller;
    // The component and controller states are pulled out of the host's XML. They are written back
    // to back into the PCHK chunk, with their sizes declared ahead of them.
    ASSERT_TRUE (component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
    ASSERT_TRUE (controller.fromBase64Encoding (xml->getChildByName ("IEditController")->getAllSubText()));

    nks::Bytes states;
    nks::put (states, component.getData(), component.getSize());
    nks::put (states, controller.getData(), controller.getSize());
    // NISI comes first with 7 bytes, an odd size, so a pad byte follows it before PCHK begins.
    const auto bytes = nks::riff ({ nks::chunk ("NISI", nks::Bytes (7, 'i')),
                                    nks::chunk ("PCHK", nks::stateChunkData (component.getSize(), controller.getSize(), states)) });

    const auto shared = makeTempFolder ("shared");
    // The path puts the file under the maker name, the plug-in name and a fixed run of subfolders
    // ending in presets. The maker name on the description is changed below to match.
    const auto file = shared.getChildFile ("Arturia/Zoo Gain/Third Party/Native Instruments/presets/Drive Patch.nksf");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    setStandardPresetFoldersForTesting ({});
    setMakerPresetFoldersForTesting ({ { shared }, {} });

    auto description = gainDescription();
    description.manufacturerName = "Arturia";
    auto plugin = instantiateZoo ("Zoo Gain");
    const auto choice = choosePresetOrDefault (*plugin, description, zooSampleRate, zooBlockSize);

    EXPECT_EQ (choice.presetName, "Drive Patch");
    EXPECT_EQ (choice.index, 0);
    EXPECT_EQ (choice.of, 1);
    EXPECT_NEAR (valueOf (*plugin, "Drive"), 0.66f, 1e-6);
    EXPECT_NEAR (valueOf (*plugin, "Tone"), 0.33f, 1e-6);
    EXPECT_NEAR (valueOf (*plugin, "Mix"), 0.5f, 1e-6);
    // Beyond the three named parameters, every value in the state must match what was captured.
    expectSameValues (stateOf (*plugin), source.state, "chosen");
}
