/*
 * Supplies the module half shared by the test plug-ins: the exported C entry points, one lazily
 * built factory serving the classes a fixture describes, and helpers for class ids, environment
 * reads and the probe line. GetPluginFactory builds the Factory once under a mutex from
 * describeModule() and hands out a fresh reference on every call. createInstance matches the
 * requested id against each ClassEntry, writes the probe line, then calls the entry's create
 * function. The eight-bit and sixteen-bit class-info queries share one template, so both copy the
 * same fields, cut to the SDK's fixed arrays. ModuleEntry writes the probe line before running the
 * fixture's onModuleEntry hook.
 */
#include "ZooModule.h"

#include <pluginterfaces/base/funknown.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using namespace Steinberg;

namespace zoo
{
// Weak definition: a fixture that defines its own onModuleEntry replaces this empty one at link
// time, otherwise ModuleEntry calls this no-op.
__attribute__ ((weak)) void onModuleEntry() {}

void classIdFor (const std::string& text, TUID out)
{
    // Two FNV-1a passes with different seeds fill the 16 bytes.
    auto fnv = [&text] (uint64 hash)
    {
        for (unsigned char c : text)
        {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        return hash;
    };

    // Each 64-bit hash supplies eight bytes of the id: bytes 0 to 7 come from the first seed,
    // bytes 8 to 15 from the second.
    const uint64 halves[2] = { fnv (14695981039346656037ull), fnv (0x5a6f6f5a6f6f5a6full) };

    // i / 8 picks the half and i % 8 the byte within it, low byte first; for example i = 9 takes
    // bits 8 to 15 of halves[1].
    for (int i = 0; i < 16; ++i)
        out[i] = (char) (halves[i / 8] >> (8 * (i % 8)));
}

void writeProbeLine()
{
    const char* path = std::getenv ("ZOO_PROBE_FILE");

    // An unset or empty variable turns probing off without any error.
    if (path == nullptr || *path == 0)
        return;

    // O_APPEND places each write at the current end of the file, so processes sharing the file add
    // lines rather than overwrite each other; 0644 applies only when the file is created.
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (fd < 0)
        return;

    char line[32];
    // A decimal pid and a newline fit easily in 32 bytes; length excludes the terminating zero, so
    // only the digits and the newline are written.
    const int length = std::snprintf (line, sizeof (line), "%ld\n", (long) ::getpid());
    // The write result is ignored: a failed or short write only loses the line.
    [[maybe_unused]] auto written = ::write (fd, line, (size_t) length);
    ::close (fd);
}

std::string ownModuleName()
{
    Dl_info info {};

    // Asking dladdr about a function defined here names the shared object that contains it, not
    // the host executable.
    if (dladdr ((void*) &ownModuleName, &info) == 0 || info.dli_fname == nullptr)
        return {};

    std::string path (info.dli_fname);
    auto slash = path.find_last_of ('/');

    if (slash != std::string::npos)
        path = path.substr (slash + 1);

    // For example "plugins/Foo.so" becomes "Foo.so" after the folder is cut, then "Foo"; a bare
    // ".so" is kept because the size must exceed three.
    if (path.size() > 3 && path.compare (path.size() - 3, 3, ".so") == 0)
        path.resize (path.size() - 3);

    return path;
}

long envInteger (const char* name, long fallback)
{
    const char* text = std::getenv (name);

    if (text == nullptr || *text == 0)
        return fallback;

    char* end = nullptr;
    const long value = std::strtol (text, &end, 10);
    // Digits followed by junk still count ("12abc" gives 12), but text with no leading number
    // ("abc") gives the fallback.
    return end != text ? value : fallback;
}

ModuleInfo singleClassModule (const std::string& name, const std::string& vendor,
                              const std::string& subCategories,
                              std::function<Steinberg::FUnknown*()> create)
{
    ModuleInfo info;
    info.vendor = vendor;

    ClassEntry entry;
    entry.name = name;
    entry.subCategories = subCategories;
    // The id hashes vendor + "/" + name, so the same class name under two vendors gets two ids,
    // and renaming either changes the id.
    classIdFor (vendor + "/" + name, entry.cid);
    entry.create = std::move (create);
    info.classes.push_back (std::move (entry));
    return info;
}

std::string envText (const char* name)
{
    const char* text = std::getenv (name);
    // Unset and set-to-empty both give the empty string.
    return text != nullptr ? text : "";
}

//==============================================================================
namespace
{
template <size_t N>
void copyText (char8 (&dest)[N], const std::string& source)
{
    // strncpy copies at most N - 1 bytes and leaves no terminator when the source is that long or
    // longer, so the last byte is zeroed explicitly.
    std::strncpy (dest, source.c_str(), N - 1);
    dest[N - 1] = 0;
}

template <size_t N>
void copyText (char16 (&dest)[N], const std::string& source)
{
    // The names here are UTF-8; decode the two-byte forms the fixtures use ("Ünï Fx").
    size_t out = 0;

    // ASCII bytes are copied as they are; a lead byte of the form 110xxxxx with a byte after it
    // joins five and six bits, e.g. 0xC3 0x9C gives (0x03 << 6) | 0x1C = 0xDC. Any other byte
    // (longer sequences, stray continuation bytes, a lead at the very end) becomes one '?', so a
    // three-byte character turns into three.
    for (size_t i = 0; i < source.size() && out < N - 1;)
    {
        const auto c = (unsigned char) source[i];

        if (c < 0x80)               { dest[out++] = c; i += 1; }
        else if ((c >> 5) == 0x6 && i + 1 < source.size())
        {
            dest[out++] = (char16) (((c & 0x1f) << 6) | ((unsigned char) source[i + 1] & 0x3f));
            i += 2;
        }
        else                        { dest[out++] = '?'; i += 1; }
    }

    // out stops at N - 1, so the terminator always fits.
    dest[out] = 0;
}

// One object answers all three factory generations and FUnknown; its reference count never frees
// it.
class Factory final : public IPluginFactory3
{
public:
    explicit Factory (ModuleInfo infoIn) : info (std::move (infoIn)) {}

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        // Every accepted iid gets the same IPluginFactory3 pointer, which also serves as the older
        // factory interfaces because each generation derives from the one before.
        if (FUnknownPrivate::iidEqual (queried, IPluginFactory3::iid)
            || FUnknownPrivate::iidEqual (queried, IPluginFactory2::iid)
            || FUnknownPrivate::iidEqual (queried, IPluginFactory::iid)
            || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<IPluginFactory3*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // The factory lives as long as the module: hosts release it before ModuleExit.
    uint32 PLUGIN_API addRef() override  { return ++refCount; }
    // Reaching zero does not delete, so theFactory stays usable for later GetPluginFactory calls.
    uint32 PLUGIN_API release() override { return --refCount; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* result) override
    {
        if (result == nullptr)
            return kInvalidArgument;

        *result = {};
        copyText (result->vendor, info.vendor);
        copyText (result->url, info.url);
        copyText (result->email, info.email);
        // kUnicode tells hosts that the sixteen-bit class names from getClassInfoUnicode are
        // available.
        result->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return (int32) info.classes.size(); }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* result) override
    {
        // Only the first-generation fields are filled; an index out of range and a null result
        // both give kInvalidArgument.
        return fillClassInfo (index, result) != nullptr ? kResultOk : kInvalidArgument;
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* result) override
    {
        return fillClassInfo2 (index, result);
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* result) override
    {
        // The same template as getClassInfo2, built for PClassInfoW, so copyText's char16 overload
        // decodes the UTF-8 names.
        return fillClassInfo2 (index, result);
    }

    tresult PLUGIN_API setHostContext (FUnknown*) override { return kResultOk; }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString wanted, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        *obj = nullptr;

        for (auto& entry : info.classes)
        {
            // Compares all 16 bytes of the ids; the first match wins, so a duplicate id hides any
            // later entry.
            if (! FUnknownPrivate::iidEqual (entry.cid, cid))
                continue;

            // Written before create runs, so the line exists even when create then crashes or
            // hangs.
            writeProbeLine();

            auto* instance = entry.create();

            // A null instance is reported as kOutOfMemory, with obj left null.
            if (instance == nullptr)
                return kOutOfMemory;

            const auto result = instance->queryInterface (wanted, obj);
            instance->release();       // the query took the reference the caller keeps
            return result;
        }

        // No class carries the requested id.
        return kNoInterface;
    }

private:
    const ClassEntry* find (int32 index) const
    {
        // Negative indexes and those past the end both give null.
        return index >= 0 && index < (int32) info.classes.size() ? &info.classes[(size_t) index] : nullptr;
    }

    /** Clears the result and fills in what every kind of class info has; the class, or null
        when there is none at the index or nowhere to write. */
    template <typename Info>
    const ClassEntry* fillClassInfo (int32 index, Info* result) const
    {
        auto* entry = find (index);

        if (entry == nullptr || result == nullptr)
            return nullptr;

        *result = {};
        std::memcpy (result->cid, entry->cid, sizeof (TUID));
        // Every class reports kManyInstances.
        result->cardinality = PClassInfo::kManyInstances;
        copyText (result->category, entry->category);
        copyText (result->name, entry->name);
        return entry;
    }

    /** The second-generation class info, in eight-bit or sixteen-bit text as Info has it. */
    template <typename Info>
    tresult fillClassInfo2 (int32 index, Info* result) const
    {
        auto* entry = fillClassInfo (index, result);

        if (entry == nullptr)
            return kInvalidArgument;

        copyText (result->subCategories, entry->subCategories);
        // An entry with no vendor of its own takes the module's vendor.
        copyText (result->vendor, entry->vendor.empty() ? info.vendor : entry->vendor);
        copyText (result->version, entry->version);
        copyText (result->sdkVersion, "VST 3.7");
        return kResultOk;
    }

    ModuleInfo info;
    // Starts at one for the reference held through theFactory; GetPluginFactory adds one more for
    // each caller.
    std::atomic<uint32> refCount { 1 };
};

// Built on the first GetPluginFactory call and not deleted in this file; factoryLock makes
// concurrent first calls build only one.
Factory* theFactory = nullptr;
std::mutex factoryLock;
}
}

//==============================================================================
extern "C"
{
__attribute__ ((visibility ("default"))) bool ModuleEntry (void*)
{
    // One line per ModuleEntry call, written before the fixture's hook so a crash or hang there
    // still leaves the line.
    zoo::writeProbeLine();
    zoo::onModuleEntry();
    return true;
}

__attribute__ ((visibility ("default"))) bool ModuleExit()
{
    // Nothing is torn down here; the factory outlives ModuleExit.
    return true;
}

__attribute__ ((visibility ("default"))) Steinberg::IPluginFactory* GetPluginFactory()
{
    std::lock_guard<std::mutex> lock (zoo::factoryLock);

    // describeModule runs only for the first request; later calls reuse the same factory.
    if (zoo::theFactory == nullptr)
        zoo::theFactory = new zoo::Factory (zoo::describeModule());

    zoo::theFactory->addRef();
    return zoo::theFactory;
}
}
