/*
 * Gives a newly hosted plug-in a preset by trying sources in a fixed order: the maker's own
 * presets, then programs and matching ".vstpreset" files, then random settings, then the first
 * program. It keeps the first candidate whose result differs from the state captured on entry. A
 * Choice bundles the instance, that entry snapshot and the random source that every step shares.
 * Each candidate starts with reset() back to the snapshot and is judged with changedSinceEntry().
 * The free helpers build display names and candidate lists.
 */
#include "roll/PresetChoice.h"
#include "core/ThreadRules.h"
#include "core/UserFileReading.h"
#include "roll/MakerPresetIndex.h"
#include "roll/MakerPresetLoading.h"
#include "roll/PluginStateSnapshot.h"
#include "roll/PresetNames.h"
#include "roll/RandomSettings.h"
#include "roll/Vst3Client.h"
#include "roll/VstPresetHeader.h"

#include <optional>

namespace tesk::roll
{
namespace
{
    // One plug-in's preset choice: what every source needs.
    struct Choice
    {
        // Reference members: a Choice must not outlive the instance, description and random source
        // it was built from. It lives only inside choosePresetOrDefault.
        juce::AudioPluginInstance& instance;
        const juce::PluginDescription& description;
        PluginStateSnapshot entry;
        int programCount;           // at least 1
        juce::Random& random;
        double sampleRate;
        int blockSize;

        // Writing the entry snapshot back makes every candidate start from the same state, not
        // from the previous candidate's.
        void reset()                { restorePluginState (instance, entry); }
        bool changedSinceEntry()    { return stateChanged (entry, capturePluginState (instance)); }
    };

    // A program to select, or a ".vstpreset" file to load.
    struct Candidate
    {
        // -1 marks a file candidate, and tryCandidate branches on program >= 0.
        int program = -1;
        juce::File file;
    };

    template <typename Element>
    void shuffle (std::vector<Element>& list, juce::Random& random)
    {
        // Fisher–Yates: each position i swaps with a random position in 0..i. For three elements,
        // i=2 swaps with 0..2, then i=1 swaps with 0..1.
        for (int i = (int) list.size() - 1; i >= 1; --i)
            std::swap (list[(size_t) i], list[(size_t) random.nextInt (i + 1)]);
    }

    PresetChoice made (const juce::String& name, int index, int of)
    {
        PresetChoice choice;
        choice.chosen = true;
        choice.presetName = name;
        choice.index = index;
        choice.of = of;
        return choice;
    }

    std::optional<PresetChoice> chooseMakerPreset (Choice& c)
    {
        // auto makes a local copy, so the shuffle reorders only this list.
        auto entries = getProprietaryPresetEntries (c.description);
        shuffle (entries, c.random);

        for (size_t k = 0; k < entries.size(); ++k)
        {
            c.reset();

            try
            {
                // A false from the loader and a throw both move on to the next entry. That entry's
                // reset clears whatever the failed load left.
                if (! loadProprietaryPreset (c.instance, entries[k]))
                    continue;
            }
            catch (...)
            {
                continue;
            }

            if (c.changedSinceEntry())
                return made (entries[k].presetName, (int) k, (int) entries.size());
        }

        // Without this, the next source would start from the last failed load. With no entries
        // nothing was loaded, so the reset is skipped.
        if (! entries.empty())
            c.reset();

        return {};
    }

    std::vector<Candidate> programAndFileCandidates (Choice& c)
    {
        juce::StringArray names;

        // Program 0 is named too, so each name's position equals its program number for
        // programsWorthTrying.
        for (int p = 0; p < c.instance.getNumPrograms(); ++p)
            names.add (programDisplayName (c.instance, p));

        std::vector<Candidate> candidates;

        for (auto program : programsWorthTrying (names))
            candidates.push_back ({ program, {} });

        std::optional<juce::MemoryBlock> preset;

        // A throw leaves preset empty, so it is treated like no preset stream: only program
        // candidates are returned.
        try { preset = vst3PresetOf (c.instance); }
        catch (...) {}

        // Only a VST3 plug-in can load a ".vstpreset" file.
        if (! preset.has_value())
            return candidates;

        const auto classId = vstPresetClassId (preset->getData(), preset->getSize());

        // At this point the list holds only program candidates, so its emptiness says whether any
        // program was worth trying. If one was, the product-folder fallback is skipped.
        for (auto& file : presetFilesFor (getStandardPresetEntries(), classId, c.description.name, ! candidates.empty()))
            candidates.push_back ({ -1, file });

        return candidates;
    }

    // Whether the candidate took: applied and judged, exceptions included.
    bool tryCandidate (Choice& c, const Candidate& candidate, juce::String& name)
    {
        if (candidate.program >= 0)
        {
            c.instance.setCurrentProgram (candidate.program);
            const auto current = c.instance.getCurrentProgram();
            name = programDisplayName (c.instance, candidate.program);

            // A plug-in that did not switch still shows its first program.
            if (current == 0 || looksLikeDefaultPreset (name))
                return false;

            return c.changedSinceEntry();
        }

        const auto read = readRegularFile (candidate.file, largestPresetFileBytes);

        if (! read.ok() || ! loadVst3Preset (c.instance, read.data))
            return false;

        // The file name without its extension becomes the shown preset name.
        name = candidate.file.getFileNameWithoutExtension();
        return c.changedSinceEntry();
    }

    std::optional<PresetChoice> chooseProgramOrPresetFile (Choice& c)
    {
        auto candidates = programAndFileCandidates (c);
        shuffle (candidates, c.random);

        for (size_t k = 0; k < candidates.size(); ++k)
        {
            c.reset();
            juce::String name;
            bool took = false;

            // Any throw while applying, reading or judging counts as not taken.
            try { took = tryCandidate (c, candidates[k], name); }
            catch (...) {}

            if (! took)
                continue;

            const auto& candidate = candidates[k];
            // A program reports its own number out of programCount, for example 5 of 12. A file
            // reports its position among all shuffled candidates, programs included.
            return candidate.program >= 0 ? made (name, candidate.program, c.programCount)
                                          : made (name, (int) k, (int) candidates.size());
        }

        return {};
    }

    std::optional<PresetChoice> chooseRandomSettings (Choice& c)
    {
        // tryRandomSettings restores the entry state itself before each attempt. After a failure,
        // firstProgram resets the plug-in.
        if (tryRandomSettings (c.instance, c.entry, c.random, c.sampleRate, c.blockSize))
            return made ("Randomised", 0, 1);

        return {};
    }

    PresetChoice firstProgram (Choice& c)
    {
        // The reset selects program 0 and reloads the entry state, so the name matches what the
        // plug-in now holds.
        c.reset();
        return made (programDisplayName (c.instance, 0), 0, c.programCount);
    }
}

//==============================================================================
juce::String programDisplayName (juce::AudioPluginInstance& instance, int program)
{
    const auto name = instance.getProgramName (program).trim();

    if (name.isNotEmpty())
        return name;

    // A blank name on a single-program plug-in shows "Default state". On others, program index 2
    // shows "Program 3".
    if (instance.getNumPrograms() < 2)
        return "Default state";

    return "Program " + juce::String (program + 1);
}

std::vector<int> programsWorthTrying (const juce::StringArray& programDisplayNames)
{
    std::vector<int> programs;

    // Starts at 1 because the reset already selects program 0, so choosing it again could not
    // count as a change.
    for (int p = 1; p < programDisplayNames.size(); ++p)
        if (! looksLikeDefaultPreset (programDisplayNames[p]))
            programs.push_back (p);

    return programs;
}

std::vector<juce::File> presetFilesFor (const std::vector<StandardPresetEntry>& entries,
                                        const juce::String& classId, const juce::String& productName,
                                        bool hasProgramsWorthTrying)
{
    std::vector<juce::File> files;

    // An empty class id matches nothing, so only the product-folder fallback can add files.
    if (classId.isNotEmpty())
        for (auto& entry : entries)
            if (entry.classId.equalsIgnoreCase (classId))
                files.push_back (entry.file);

    // Without anything made for its class, a folder named after the product is the next best.
    if (files.empty() && ! hasProgramsWorthTrying)
        for (auto& entry : entries)
            if (productNamesMatch (entry.folderName, productName))
                files.push_back (entry.file);

    return files;
}

PresetChoice choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription& description,
                                    double sampleRate, int blockSize)
{
    // Mixing the instance's address into the tick count keeps two instances rolled in the same
    // tick on different seeds.
    juce::Random random ((juce::int64) (juce::pointer_sized_int) &instance ^ juce::Time::getHighResolutionTicks());
    return choosePresetOrDefault (instance, description, sampleRate, blockSize, random);
}

PresetChoice choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription& description,
                                    double sampleRate, int blockSize, juce::Random& random)
{
    TESK_ASSERT_MESSAGE_THREAD;

    // The entry state is captured once, and every source compares its candidates against this
    // capture.
    Choice c { instance, description, capturePluginState (instance), juce::jmax (1, instance.getNumPrograms()),
               random, sampleRate, blockSize };

    if (auto choice = chooseMakerPreset (c))
        return *choice;

    if (auto choice = chooseProgramOrPresetFile (c))
        return *choice;

    if (auto choice = chooseRandomSettings (c))
        return *choice;

    return firstProgram (c);
}

PresetChoice firstProgramAfterFailure (juce::AudioPluginInstance& instance) noexcept
{
    // Starts as "Default state", 0 of 1, which is what returns when both calls below throw.
    auto choice = made ("Default state", 0, 1);

    try { instance.setCurrentProgram (0); }
    catch (...) {}

    try
    {
        // If getNumPrograms throws, the name line is skipped and keeps "Default state".
        choice.of = juce::jmax (1, instance.getNumPrograms());
        choice.presetName = programDisplayName (instance, 0);
    }
    catch (...) {}

    return choice;
}
}
