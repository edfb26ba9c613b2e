// A stand-in VST3 module whose factory entry misbehaves the way real plug-ins do when they
// are opened: it crashes, hangs, floods its output, throws, or quietly offers nothing.
// Each kind is built from this file with one of the TESK_MODULE_* definitions.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    // Lets a test see which process opened the bundle.
    if (const char* logPath = std::getenv ("TESK_TEST_OPEN_LOG"))
        std::ofstream (logPath, std::ios::app) << ::getpid() << "\n";

#if defined (TESK_MODULE_CRASH)
    std::abort();
#elif defined (TESK_MODULE_HANG)
    for (;;)
        ::pause();
#elif defined (TESK_MODULE_FLOOD)
    const std::string line (1023, 'x');

    for (int i = 0; i < 4096; ++i)
    {
        std::fprintf (stdout, "%s\n", line.c_str());
        std::fprintf (stderr, "%s\n", line.c_str());
    }

    std::fflush (stdout);
    std::fflush (stderr);
#elif defined (TESK_MODULE_THROW)
    throw std::runtime_error ("factory refused");
#endif

    return nullptr;
}
