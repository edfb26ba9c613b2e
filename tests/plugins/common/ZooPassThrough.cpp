/*
 * Implements the pass-through effect: an EffectSpec with one "Amount" parameter configures the
 * Effect base, processAudio copies each input channel to the output of the same index, and
 * passThroughModule wraps the class in a one-class module through singleClassModule.
 */
#include "ZooPassThrough.h"

#include <cstring>

namespace zoo
{
namespace
{
EffectSpec passThroughSpec()
{
    EffectSpec spec;
    spec.params.push_back ({ 1, "Amount", 0.5 });
    return spec;
}
}

PassThrough::PassThrough() : Effect (passThroughSpec()) {}

void PassThrough::processAudio (const float* const* in, int numIn, float* const* out, int numOut, int numSamples)
{
    for (int ch = 0; ch < numOut; ++ch)
    {
        if (in != nullptr && ch < numIn)
        {
            // When the host processes in place the pointers match and no copy is needed.
            if (out[ch] != in[ch])
                std::memcpy (out[ch], in[ch], sizeof (float) * (size_t) numSamples);
        }
        else
        {
            // Outputs with no matching input, and every output when in is null, are zeroed.
            std::memset (out[ch], 0, sizeof (float) * (size_t) numSamples);
        }
    }
}

ModuleInfo passThroughModule (const std::string& name, const std::string& vendor, const std::string& subCategories)
{
    return singleClassModule (name, vendor, subCategories,
                              [] { return static_cast<Steinberg::Vst::IComponent*> (new PassThrough()); });
}
}
