/*
 * Reads and writes a hosted plug-in's VST3 preset stream. Both calls go through withVst3Client,
 * which hands a visitor to getExtensions and runs the work only if the instance calls
 * visitVST3Client on it.
 */
#include "roll/Vst3Client.h"

namespace tesk::roll
{
namespace
{
    // The framework hands out the VST3 client only inside its visitor's call, so the work is
    // done there.
    struct Vst3ClientCall final : public juce::ExtensionsVisitor
    {
        explicit Vst3ClientCall (std::function<void (const VST3Client&)> w) : work (std::move (w)) {}

        void visitVST3Client (const VST3Client& client) override
        {
            visited = true;
            work (client);
        }

        std::function<void (const VST3Client&)> work;
        // This flag stays false when the instance is not a VST3 plug-in, because visitVST3Client
        // is then never called.
        bool visited = false;
    };

    bool withVst3Client (const juce::AudioPluginInstance& instance, std::function<void (const juce::ExtensionsVisitor::VST3Client&)> work)
    {
        Vst3ClientCall call (std::move (work));
        instance.getExtensions (call);
        return call.visited;
    }
}

std::optional<juce::MemoryBlock> vst3PresetOf (const juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock preset;

    // An empty optional means the instance is not VST3. A VST3 plug-in that returns an empty block
    // still yields a value.
    if (! withVst3Client (instance, [&preset] (auto& client) { preset = client.getPreset(); }))
        return {};

    return preset;
}

bool loadVst3Preset (const juce::AudioPluginInstance& instance, const juce::MemoryBlock& preset)
{
    bool loaded = false;
    // loaded stays false when there is no visit, so "not VST3" and "refused" give the same result.
    withVst3Client (instance, [&] (auto& client) { loaded = client.setPreset (preset); });
    return loaded;
}
}
