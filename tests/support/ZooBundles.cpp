/*
 * Locates zoo bundles under the build-time TESK_ZOO_DIR, copies whole bundles into a folder,
 * writes renamed copies of one bundle's module, and reads back a probe file's process ids.
 */
#include "support/ZooBundles.h"

namespace tesk::test
{
namespace
{
// The module sits inside the bundle under the bundle's name: "Zoo Gain.vst3" gives "Zoo
// Gain.vst3/Contents/x86_64-linux/Zoo Gain.so".
juce::File moduleOf (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents/x86_64-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}
}

juce::File zooFolder()
{
    return juce::File (juce::CharPointer_UTF8 (TESK_ZOO_DIR));
}

juce::File zooBundle (const juce::String& name)
{
    return zooFolder().getChildFile (name + ".vst3");
}

juce::Array<juce::File> copyZooBundles (const juce::StringArray& names, const juce::File& folder)
{
    folder.createDirectory();
    juce::Array<juce::File> copies;

    for (auto& name : names)
    {
        const auto source = zooBundle (name);
        const auto dest = folder.getChildFile (source.getFileName());
        jassert (source.isDirectory());
        source.copyDirectoryTo (dest);
        copies.add (dest);
    }

    return copies;
}

juce::Array<juce::File> makeRenamedCopies (const juce::File& folder, int count, const juce::String& prefix,
                                           const juce::String& sourceBundle)
{
    // Real copies, not links: the loader treats two paths to one file as one library, and the
    // copies would then all report the first copy's name.
    const auto source = moduleOf (zooBundle (sourceBundle));
    jassert (source.existsAsFile());

    juce::MemoryBlock bytes;
    // The module is read once and its bytes are written into every copy.
    source.loadFileAsData (bytes);

    folder.createDirectory();
    juce::Array<juce::File> bundles;

    for (int i = 1; i <= count; ++i)
    {
        // The number is padded to four digits: prefix "Zoo Copy" and i = 7 give "Zoo Copy
        // 0007.vst3", so names sort in creation order up to 9999.
        const auto bundle = folder.getChildFile (prefix + " " + juce::String (i).paddedLeft ('0', 4) + ".vst3");
        const auto module = moduleOf (bundle);
        module.getParentDirectory().createDirectory();
        module.replaceWithData (bytes.getData(), bytes.getSize());
        bundles.add (bundle);
    }

    return bundles;
}

juce::Array<int> readProbeFile (const juce::File& probeFile)
{
    juce::StringArray lines;
    lines.addLines (probeFile.loadFileAsString());
    // Blank lines, such as the one after a final newline, are dropped; a missing file loads as
    // empty text and gives no ids.
    lines.removeEmptyStrings();

    juce::Array<int> ids;

    for (auto& line : lines)
        ids.add (line.trim().getIntValue());

    return ids;
}
}
