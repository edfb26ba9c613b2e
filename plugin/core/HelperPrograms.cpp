/*
 * Finds the file this code was loaded from and, relative to it, the helper programs and the page
 * folder that ship beside it. The loaded path is worked out once, during static initialisation,
 * from the loader's link map, or else from the kernel's link to the executable. The place lists
 * depend only on the module file, and the finders try the places in order.
 */
#include "core/HelperPrograms.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <string>

namespace tesk
{
namespace
{
    std::string resolvedPath (const char* path)
    {
        char buffer[PATH_MAX];
        // When realpath fails, the path is kept as given, unresolved.
        return ::realpath (path, buffer) != nullptr ? std::string (buffer) : std::string (path);
    }

    std::string findLoadedModule()
    {
        Dl_info info {};
        link_map* map = nullptr;

        // A shared library's link map holds the path the loader opened it by; the main
        // program's holds an empty name.
        if (::dladdr1 ((const void*) &findLoadedModule, &info, (void**) &map, RTLD_DL_LINKMAP) != 0
            && map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0')
            return resolvedPath (map->l_name);

        return resolvedPath ("/proc/self/exe");
    }

    // Taken while the library is being loaded, so a relative path given to the loader is read
    // against the working folder of that moment.
    const std::string loadedFrom = findLoadedModule();
}

juce::File loadedModuleFile()
{
    return juce::File (juce::String::fromUTF8 (loadedFrom.c_str()));
}

juce::Array<juce::File> helperProgramPlaces (const juce::File& module, const juce::String& programName)
{
    juce::Array<juce::File> places { module.getSiblingFile (programName) };

    // For a module at X.vst3/Contents/<arch>/lib.so, contents is X.vst3/Contents and bundle is
    // X.vst3, so the second place sits beside X.vst3.
    const auto contents = module.getParentDirectory().getParentDirectory();
    const auto bundle = contents.getParentDirectory();

    if (contents.getFileName() == "Contents" && bundle.hasFileExtension ("vst3"))
        places.add (bundle.getSiblingFile (programName));

    return places;
}

juce::File findHelperProgram (const juce::String& programName)
{
    for (const auto& place : helperProgramPlaces (loadedModuleFile(), programName))
        if (place.existsAsFile())
            return place;

    // A default File, with an empty path, tells the caller that no place holds the program.
    return {};
}

juce::Array<juce::File> shippedPagePlaces (const juce::File& module)
{
    juce::Array<juce::File> places { module.getSiblingFile ("page") };

    const auto contents = module.getParentDirectory().getParentDirectory();

    if (contents.getFileName() == "Contents" && contents.getParentDirectory().hasFileExtension ("vst3"))
        places.add (contents.getChildFile ("Resources").getChildFile ("page"));

    return places;
}

juce::File findShippedPageFolder()
{
    const auto places = shippedPagePlaces (loadedModuleFile());

    for (const auto& place : places)
        if (place.isDirectory())
            return place;

    // The list is never empty here, because the sibling "page" is always its first place.
    return places.getFirst();
}
}
