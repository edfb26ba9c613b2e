/*
 * Applies a maker's preset entry to a live plug-in instance. loadProprietaryPreset dispatches on
 * the entry's kind. An NKS file is read whole and its two VST3 states are passed to
 * setStateInformation as one block. The attributes of a ".vpreset" file and the values of a JSON
 * preset are matched against parameterLabels and then set one parameter at a time as gestures. The
 * matching functions work only on labels; only applyAssignments and the loaders touch the plug-in.
 */
#include "roll/MakerPresetLoading.h"
#include "core/UserFileReading.h"
#include "roll/HostedParameters.h"
#include "roll/NksPreset.h"
#include "roll/PresetNames.h"

#include <cmath>

namespace tesk::roll
{
namespace
{
    // Read leniently, as the number the text begins with ("0.5 dB" is 0.5); a text that does not
    // begin with one ("Hall", "nan") is no number at all.
    std::optional<double> leadingNumber (const juce::String& text)
    {
        // Leading spaces are skipped before the sign test, so " -0.3" still counts as a number.
        const auto trimmed = text.trimStart();
        auto p = trimmed.getCharPointer();

        // One optional sign and then one optional point may come before the first digit, so "-.5"
        // and ".5" pass but "e5" does not.
        if (*p == '+' || *p == '-')
            ++p;

        if (*p == '.')
            ++p;

        if (! juce::CharacterFunctions::isDigit (*p))
            return {};

        // The text is parsed only after a digit has been found, so a word never becomes 0.0. An
        // infinite result, such as from "1e999", gives nothing.
        const auto value = text.getDoubleValue();
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }

    bool isWrittenInDigits (const juce::String& text)
    {
        // At most 9 digits keeps getIntValue within a 32-bit int: 999999999 fits, but ten digits
        // might not.
        return text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789");
    }

    void applyAssignments (juce::AudioPluginInstance& instance, const std::vector<ParameterAssignment>& assignments)
    {
        const auto& parameters = instance.getParameters();

        for (auto& assignment : assignments)
        {
            // The index comes from labels that parameterLabels built for this same instance, so it
            // points into the same list.
            auto& parameter = *parameters[assignment.parameter];
            // A normalised value is used as it is. Otherwise the parameter turns the text into its
            // own normalised value, and setParameterByGesture clamps what comes back.
            setParameterByGesture (parameter, assignment.value.has_value() ? *assignment.value
                                                                           : parameter.getValueForText (assignment.text));
        }
    }

    bool loadNksFile (juce::AudioPluginInstance& instance, const juce::File& file)
    {
        const auto read = readRegularFile (file, largestPresetFileBytes);

        if (! read.ok())
            return false;

        const auto states = readNksPluginStates (read.data.getData(), read.data.getSize());

        if (! states.has_value())
            return false;

        // An empty controller state adds no child. The result is true once the block is handed
        // over, whatever the plug-in does with it.
        const auto block = vst3StateBlock (states->component, states->controller);
        instance.setStateInformation (block.getData(), (int) block.getSize());
        return true;
    }

    bool loadValhallaFile (juce::AudioPluginInstance& instance, const juce::File& file)
    {
        const auto read = readTextFile (file, largestPresetFileBytes);

        // An empty text is refused before parsing.
        if (! read.ok() || read.text.isEmpty())
            return false;

        const auto root = parseXmlWithDepthLimit (read.text, maxUserXmlDepth);

        // A root without attributes cannot map to anything, so it fails before the labels are
        // gathered.
        if (root == nullptr || root->getNumAttributes() == 0)
            return false;

        const auto assignments = valhallaAssignments (*root, parameterLabels (instance));
        applyAssignments (instance, assignments);
        // True when at least one attribute found a parameter, even if that parameter made nothing
        // of the text.
        return ! assignments.empty();
    }

    bool loadGoodhertzPreset (juce::AudioPluginInstance& instance, const juce::var& values)
    {
        const auto assignments = goodhertzAssignments (values, parameterLabels (instance));
        applyAssignments (instance, assignments);
        return ! assignments.empty();
    }
}

std::vector<ParameterAssignment> valhallaAssignments (const juce::XmlElement& root,
                                                      const std::vector<ParameterLabel>& parameters)
{
    struct Canonical { juce::String name, id; };
    // The canonical forms are computed once per parameter, not once per attribute.
    std::vector<Canonical> canonical;

    for (auto& label : parameters)
        canonical.push_back ({ canonicalName (label.name), canonicalName (label.id) });

    std::vector<ParameterAssignment> assignments;

    for (int i = 0; i < root.getNumAttributes(); ++i)
    {
        const auto key = canonicalName (root.getAttributeName (i));

        // The preset's name and plug-in version are not parameter values.
        if (key.isEmpty() || key == "pluginversion" || key == "presetname")
            continue;

        // The first match wins. The break keeps one attribute from setting two parameters that
        // share a canonical form.
        for (size_t p = 0; p < parameters.size(); ++p)
        {
            if (! parameters[p].present || (canonical[p].name != key && canonical[p].id != key))
                continue;

            ParameterAssignment assignment;
            assignment.parameter = (int) p;
            const auto text = root.getAttributeValue (i);

            // "0.25" becomes the value 0.25. "3 dB" begins with 3, which is outside 0..1, so the
            // whole text goes to the parameter. "Hall" has no leading number and also goes as
            // text.
            if (const auto number = leadingNumber (text); number.has_value() && *number >= 0.0 && *number <= 1.0)
                assignment.value = (float) *number;
            else
                assignment.text = text;

            assignments.push_back (assignment);
            break;
        }
    }

    return assignments;
}

std::vector<ParameterAssignment> goodhertzAssignments (const juce::var& values,
                                                       const std::vector<ParameterLabel>& parameters)
{
    std::vector<ParameterAssignment> assignments;
    auto* object = values.getDynamicObject();

    if (object == nullptr)
        return assignments;

    for (auto& property : object->getProperties())
    {
        const auto name = property.name.toString();
        int chosen = -1;

        // An exact, case-sensitive match with a parameter's ID is tried first.
        for (size_t p = 0; p < parameters.size() && chosen < 0; ++p)
            if (parameters[p].present && name.isNotEmpty() && parameters[p].id == name)
                chosen = (int) p;

        // Only a name in digits alone is a position: any other unknown name would otherwise
        // read as 0 and overwrite the first parameter.
        if (chosen < 0 && isWrittenInDigits (name))
            if (const auto position = name.getIntValue();
                position < (int) parameters.size() && parameters[(size_t) position].present)
                chosen = position;

        // With three present parameters, "2" picks the third, "7" is out of range and is dropped,
        // and "mix" with no matching ID is dropped.
        if (chosen < 0)
            continue;

        ParameterAssignment assignment;
        assignment.parameter = chosen;
        // A value of any type goes as its text, so a number becomes its decimal text for the
        // parameter to read.
        assignment.text = property.value.toString();
        assignments.push_back (assignment);
    }

    return assignments;
}

std::vector<ParameterLabel> parameterLabels (juce::AudioPluginInstance& instance)
{
    std::vector<ParameterLabel> labels;

    for (auto* parameter : instance.getParameters())
    {
        ParameterLabel label;
        // Null entries stay in the list as absent labels, so positions keep matching the
        // instance's parameter list.
        label.present = parameter != nullptr;

        if (parameter != nullptr)
        {
            label.name = parameter->getName (128);
            label.id = hostedParameterId (*parameter);
        }

        labels.push_back (label);
    }

    return labels;
}

bool loadProprietaryPreset (juce::AudioPluginInstance& instance, const ProprietaryPresetEntry& entry)
{
    // A kind with no case, such as 2, gives false.
    switch (entry.kind)
    {
        case ProprietaryPresetEntry::nksFile:           return loadNksFile (instance, entry.file);
        case ProprietaryPresetEntry::valhallaFile:      return loadValhallaFile (instance, entry.file);
        case ProprietaryPresetEntry::goodhertzPreset:   return loadGoodhertzPreset (instance, entry.values);
        default:                                        return false;
    }
}
}
