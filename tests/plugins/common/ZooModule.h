#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <functional>
#include <string>
#include <vector>

/*  The module half of every test plug-in in the zoo: the exported entry points, the class
    factory and the probe line each module writes when it is opened or instantiated.

    A fixture supplies describeModule() (its vendor and classes) and may supply
    onModuleEntry() to misbehave when a host opens it. Everything here is compiled once and
    linked into every fixture; symbols stay hidden, so two fixtures loaded into one host never
    resolve each other's code.
*/
namespace zoo
{
/** One class the factory offers. */
struct ClassEntry
{
    std::string name;
    std::string category = "Audio Module Class";
    std::string subCategories = "Fx";
    std::string vendor;                 // empty: the factory's vendor
    std::string version = "1.0.0";
    Steinberg::TUID cid {};
    std::function<Steinberg::FUnknown*()> create;
};

/** What a fixture's factory reports. */
struct ModuleInfo
{
    std::string vendor;
    std::string url = "https://zoo.invalid";
    std::string email = "zoo@zoo.invalid";
    std::vector<ClassEntry> classes;
};

/** A module with one class of the given name, maker and category, made by `create`; its
    class id comes from the maker and the name. */
ModuleInfo singleClassModule (const std::string& name, const std::string& vendor,
                              const std::string& subCategories,
                              std::function<Steinberg::FUnknown*()> create);

/** Supplied by each fixture; called once, the first time a host asks for the factory. */
ModuleInfo describeModule();

/** Supplied by a fixture that misbehaves when opened (crash, hang, flood); the default does
    nothing. Runs inside ModuleEntry, after the probe line is written. */
void onModuleEntry();

/** A stable class id derived from a text, so a fixture (or a renamed copy) keeps its id
    across builds. */
void classIdFor (const std::string& text, Steinberg::TUID out);

/** Appends this process's id and a line break to the file named by ZOO_PROBE_FILE, when set.
    Safe to call from any thread; one write per line, so lines from several processes do not
    interleave. */
void writeProbeLine();

/** The file name of this module's .so without folder and ".so" (found through dladdr). */
std::string ownModuleName();

/** Reads an integer environment variable, or the fallback when unset or unreadable. */
long envInteger (const char* name, long fallback);

/** Reads an environment variable as text ("" when unset). */
std::string envText (const char* name);
}
