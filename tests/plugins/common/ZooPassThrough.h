#pragma once

#include "ZooEffect.h"
#include "ZooModule.h"

/*  A stereo effect that passes its input through at unity, with one "Amount" parameter so it
    has something to show: the body of the fixtures whose point is how they open, not what
    they do to audio.
*/
namespace zoo
{
class PassThrough : public Effect
{
public:
    PassThrough();

protected:
    void processAudio (const float* const* in, int numIn, float* const* out, int numOut, int numSamples) override;
};

/** A module with one pass-through class of the given name, maker and category. */
ModuleInfo passThroughModule (const std::string& name, const std::string& vendor,
                              const std::string& subCategories = "Fx");
}
