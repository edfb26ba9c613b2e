#pragma once

#include "catalogue/BundleTime.h"
#include "catalogue/ScanFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tesk::test
{
/** A fake VST3 bundle folder with an empty module file where the host looks for it, both
    stamped with the given time (whole seconds) when one is given. */
inline juce::File makeFakeBundle (const juce::File& folder, const juce::String& name, juce::int64 timeMs = 0)
{
    auto bundle = folder.getChildFile (name);
    auto module = tesk::scan::bundleModuleFile (bundle);
    module.getParentDirectory().createDirectory();
    module.replaceWithText ("module");

    if (timeMs != 0)
    {
        module.setLastModificationTime (juce::Time (timeMs));
        bundle.setLastModificationTime (juce::Time (timeMs));
    }

    return bundle;
}

/** A list of strings from any mix of string types. */
template <typename... Items>
juce::StringArray strings (const Items&... items)
{
    juce::StringArray list;
    (list.add (juce::String (items)), ...);
    return list;
}

/** One plug-in type as a cache file stores it. */
inline juce::PluginDescription makeType (const juce::String& name, const juce::String& format = "VST3")
{
    juce::PluginDescription type;
    type.name = name;
    type.descriptiveName = name;
    type.pluginFormatName = format;
    type.manufacturerName = "Maker";
    type.fileOrIdentifier = "/nowhere/" + name + ".vst3";
    type.uniqueId = name.hashCode();
    type.category = "Fx";
    return type;
}

/** The standard VST3 folders replaced by folders of the test's own, so no test walks the
    machine's real plug-ins. */
inline juce::Array<juce::File> useOwnStandardFolders (int count = 3)
{
    juce::Array<juce::File> folders;
    juce::StringArray paths;

    for (int i = 0; i < count; ++i)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("standard-" + juce::String (i));
        folders.add (folder);
        paths.add (folder.getFullPathName());
    }

    tesk::scan::setStandardScanFoldersForTesting (paths);
    return folders;
}
}
