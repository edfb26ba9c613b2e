/*
 * Finds a bundle's module path from the machine name that uname reports, and gives a bundle's
 * times from the folder and from that module.
 */
#include "catalogue/BundleTime.h"

#include <sys/utsname.h>

namespace tesk::scan
{
namespace
{
    const juce::String& machineFolderName()
    {
        static const juce::String name = []
        {
            struct utsname names;
            // A failed uname leaves only "-linux"; otherwise the folder name is, for example,
            // "x86_64-linux".
            return juce::String (::uname (&names) == 0 ? names.machine : "") + "-linux";
        }();
        return name;
    }
}

juce::File bundleModuleFile (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents")
                 .getChildFile (machineFolderName())
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

BundleTimes bundleTimes (const juce::String& bundlePath)
{
    if (bundlePath.isEmpty())
        return {};

    const juce::File bundle (bundlePath);
    const auto own = bundle.getLastModificationTime().toMilliseconds();

    if (! bundle.isDirectory())
        return { own, own };

    const auto module = bundleModuleFile (bundle).getLastModificationTime().toMilliseconds();
    // jmax keeps the folder's time when the module's is earlier or reads 0 because the module is
    // absent.
    return { own, juce::jmax (own, module) };
}

juce::int64 bundleModificationTime (const juce::String& bundlePath)
{
    return bundleTimes (bundlePath).combined;
}
}
