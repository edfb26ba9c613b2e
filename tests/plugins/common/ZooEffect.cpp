/*
 * Implements one VST3 object that serves at once as component, audio processor and edit controller
 * for the test fixtures. Each parameter is a heap Slot holding an atomic value, so that the host's
 * message-thread controller calls and process() on the audio thread read and write the same
 * values. A program list becomes one extra list parameter. Choosing a program, whether through
 * setParamNormalized or through a change that arrives in process(), writes that program's values
 * into the other slots. The saved state is a magic number followed by id/value pairs, and setState
 * reads them back into the slots by id.
 */
#include "ZooEffect.h"
#include "ZooModule.h"
#include "ZooView.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace zoo
{
namespace
{
// Copies UTF-8 text into a 128-unit VST string and stops after 127 units so the terminator still
// fits. One- and two-byte sequences are decoded. For example, 0xC3 0xA9 gives ((0x03 << 6) | 0x29)
// = 0xE9. Any other byte becomes '?', one byte at a time.
void toString128 (String128 dest, const std::string& utf8)
{
    size_t out = 0;

    for (size_t i = 0; i < utf8.size() && out < 127;)
    {
        const auto c = (unsigned char) utf8[i];

        if (c < 0x80)   { dest[out++] = c; ++i; }
        else if ((c >> 5) == 0x6 && i + 1 < utf8.size())
        {
            dest[out++] = (char16) (((c & 0x1f) << 6) | ((unsigned char) utf8[i + 1] & 0x3f));
            i += 2;
        }
        else            { dest[out++] = '?'; ++i; }
    }

    dest[out] = 0;
}

constexpr uint32 stateMagic = 0x5a4f4f53;   // "ZOOS"

// Returns true only when the stream reports success and delivered the full size.
bool readExactly (IBStream* stream, void* dest, int32 size)
{
    int32 got = 0;
    return stream->read (dest, size, &got) == kResultOk && got == size;
}

// Maps 1 and 2 channels to mono and stereo. Any other count gives an empty arrangement.
SpeakerArrangement arrangementFor (int channels)
{
    return channels == 1 ? SpeakerArr::kMono : channels == 2 ? SpeakerArr::kStereo : SpeakerArr::kEmpty;
}
}

// Slots keep the order of spec.params, and the program parameter, when present, comes last. Each
// slot starts at its default value.
Effect::Effect (EffectSpec specIn) : spec (std::move (specIn))
{
    inChannels = spec.inputChannels;
    outChannels = spec.outputChannels;

    for (auto& p : spec.params)
    {
        slots.push_back (std::make_unique<Slot>());
        slots.back()->spec = p;
        slots.back()->value = p.defaultValue;
    }

    if (! spec.programs.empty())
    {
        ParamSpec programParam;
        programParam.id = spec.programParamId;
        programParam.title = "Program";
        // There is one step per program, so 4 programs give stepCount 3 and normalised values 0,
        // 1/3, 2/3 and 1.
        programParam.stepCount = (int) spec.programs.size() - 1;
        programParam.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        slots.push_back (std::make_unique<Slot>());
        slots.back()->spec = programParam;
        // Sets the program slot to 0 and lets program 0's values override the defaults given to
        // the other parameters.
        applyProgram (0);
    }
}

Effect::~Effect()
{
    // Drops the reference taken in setComponentHandler.
    if (handler != nullptr)
        handler->release();
}

//==============================================================================
tresult PLUGIN_API Effect::queryInterface (const TUID queried, void** obj)
{
    // IComponent, IPluginBase and FUnknown are all answered through the IComponent base, because
    // FUnknown is inherited through each of the three interfaces and a direct cast would be
    // ambiguous.
    if (FUnknownPrivate::iidEqual (queried, IComponent::iid)
        || FUnknownPrivate::iidEqual (queried, IPluginBase::iid)
        || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        *obj = static_cast<IComponent*> (this);
    else if (FUnknownPrivate::iidEqual (queried, IAudioProcessor::iid))
        *obj = static_cast<IAudioProcessor*> (this);
    else if (FUnknownPrivate::iidEqual (queried, IEditController::iid))
        *obj = static_cast<IEditController*> (this);
    else
    {
        *obj = nullptr;
        return kNoInterface;
    }

    // A successful query hands out a counted reference, which the caller must release.
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API Effect::addRef()  { return ++refCount; }

uint32 PLUGIN_API Effect::release()
{
    // The count starts at 1 for the creator, and the object deletes itself when the last reference
    // goes.
    const auto left = --refCount;

    if (left == 0)
        delete this;

    return left;
}

tresult PLUGIN_API Effect::initialize (FUnknown*) { return kResultOk; }
tresult PLUGIN_API Effect::terminate()            { return kResultOk; }

//==============================================================================
tresult PLUGIN_API Effect::getControllerClassId (TUID)   { return kNotImplemented; }
tresult PLUGIN_API Effect::setIoMode (IoMode)            { return kResultOk; }

int32 PLUGIN_API Effect::getBusCount (MediaType type, BusDirection dir)
{
    // There is at most one audio bus per direction, present only when its channel count in the
    // spec is above 0. The only event bus is an input, present when spec.eventInput is set.
    if (type == kAudio)
        return dir == kInput ? (spec.inputChannels > 0 ? 1 : 0) : (spec.outputChannels > 0 ? 1 : 0);

    if (type == kEvent)
        return dir == kInput && spec.eventInput ? 1 : 0;

    return 0;
}

tresult PLUGIN_API Effect::getBusInfo (MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    if (index != 0 || getBusCount (type, dir) == 0)
        return kInvalidArgument;

    bus = {};
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;

    if (type == kAudio)
    {
        // The audio bus reports the channel count last accepted by setBusArrangements, not the
        // spec's count.
        bus.channelCount = dir == kInput ? inChannels : outChannels;
        toString128 (bus.name, dir == kInput ? "Input" : "Output");
    }
    else
    {
        // The MIDI input bus always reports 16 channels.
        bus.channelCount = 16;
        toString128 (bus.name, "MIDI In");
    }

    return kResultOk;
}

tresult PLUGIN_API Effect::getRoutingInfo (RoutingInfo&, RoutingInfo&)          { return kNotImplemented; }
tresult PLUGIN_API Effect::activateBus (MediaType, BusDirection, int32, TBool) { return kResultOk; }

tresult PLUGIN_API Effect::setActive (TBool state)
{
    // Uses the rate and block size from the last setupProcessing call. Without one, the defaults
    // are 44100 and 1024.
    if (state)
        prepare (sampleRate, maxBlockSize);

    return kResultOk;
}

tresult PLUGIN_API Effect::getState (IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;

    // A host whose save hangs in a plug-in.
    if (const long stall = std::clamp (envInteger ("ZOO_STATE_STALL_SECONDS", 0), 0L, 300L); stall > 0)
        std::this_thread::sleep_for (std::chrono::seconds (stall));

    // The layout is 4 bytes of magic, a 4-byte count, then 12 bytes per slot (a 4-byte id and an
    // 8-byte double). Three slots therefore take 44 bytes. Write results are not checked.
    const uint32 count = (uint32) slots.size();
    int32 written = 0;
    state->write ((void*) &stateMagic, sizeof (stateMagic), &written);
    state->write ((void*) &count, sizeof (count), &written);

    for (auto& slot : slots)
    {
        const uint32 id = slot->spec.id;
        const double value = slot->value;
        state->write ((void*) &id, sizeof (id), &written);
        state->write ((void*) &value, sizeof (value), &written);
    }

    return kResultOk;
}

tresult PLUGIN_API Effect::setState (IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;

    uint32 magic = 0, count = 0;

    // A wrong magic number, a short read or a count above 1000 rejects the stream.
    if (! readExactly (state, &magic, sizeof (magic)) || magic != stateMagic
        || ! readExactly (state, &count, sizeof (count)) || count > 1000)
        return kResultFalse;

    for (uint32 i = 0; i < count; ++i)
    {
        uint32 id = 0;
        double value = 0;

        // A short entry returns failure, but the entries already read stay applied.
        if (! readExactly (state, &id, sizeof (id)) || ! readExactly (state, &value, sizeof (value)))
            return kResultFalse;

        // Ids that match no slot are skipped, so states saved with other parameter sets still
        // load.
        if (auto* slot = findSlot (id))
        {
            // A non-finite value becomes the default, and a finite value is clamped to [0, 1].
            slot->value = std::isfinite (value) ? std::fmin (1.0, std::fmax (0.0, value)) : slot->spec.defaultValue;

            // Only the program index follows the stored value. The other parameters take their own
            // stored values instead of the program's.
            if (id == spec.programParamId && ! spec.programs.empty())
                currentProgram = programIndexFor (slot->value);
        }
    }

    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API Effect::setBusArrangements (SpeakerArrangement* inputs, int32 numIns,
                                               SpeakerArrangement* outputs, int32 numOuts)
{
    // The host must offer exactly as many buses as getBusCount reports, and the spec decides that
    // count.
    if (numIns != getBusCount (kAudio, kInput) || numOuts != getBusCount (kAudio, kOutput))
        return kResultFalse;

    auto channelsOf = [] (SpeakerArrangement arr) { return SpeakerArr::getChannelCount (arr); };
    const int newIn  = numIns > 0 ? channelsOf (inputs[0]) : 0;
    const int newOut = numOuts > 0 ? channelsOf (outputs[0]) : 0;

    // When monoOnly is set, only 1 in and 1 out is accepted. Otherwise each bus may be mono or
    // stereo, and when both buses exist they must match. Stereo to stereo is accepted, while mono
    // in with stereo out is refused.
    const bool supported = spec.monoOnly
        ? (newIn == 1 && newOut == 1)
        : ((numIns == 0 || newIn == 1 || newIn == 2) && (numOuts == 0 || newOut == 1 || newOut == 2)
           && (numIns == 0 || numOuts == 0 || newIn == newOut));

    if (! supported)
        return kResultFalse;

    inChannels = newIn;
    outChannels = newOut;
    return kResultTrue;
}

tresult PLUGIN_API Effect::getBusArrangement (BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    if (index != 0 || getBusCount (kAudio, dir) == 0)
        return kInvalidArgument;

    arr = arrangementFor (dir == kInput ? inChannels : outChannels);
    return kResultOk;
}

tresult PLUGIN_API Effect::canProcessSampleSize (int32 size)
{
    // Only 32-bit float processing is offered. setupProcessing refuses 64-bit for the same reason.
    return size == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Effect::getLatencySamples()   { return latency(); }
uint32 PLUGIN_API Effect::getTailSamples()      { return 0; }

tresult PLUGIN_API Effect::setupProcessing (ProcessSetup& setup)
{
    if (setup.symbolicSampleSize != kSample32)
        return kResultFalse;

    sampleRate = setup.sampleRate;
    maxBlockSize = setup.maxSamplesPerBlock;
    return kResultOk;
}

tresult PLUGIN_API Effect::setProcessing (TBool) { return kResultOk; }

tresult PLUGIN_API Effect::process (ProcessData& data)
{
    if (auto* changes = data.inputParameterChanges)
    {
        for (int32 i = 0; i < changes->getParameterCount(); ++i)
        {
            auto* queue = changes->getParameterData (i);

            if (queue == nullptr || queue->getPointCount() <= 0)
                continue;

            int32 offset = 0;
            ParamValue value = 0;

            // Only the last point of each queue is used, so a parameter takes one value per block.
            if (queue->getPoint (queue->getPointCount() - 1, offset, value) != kResultOk)
                continue;

            if (auto* slot = findSlot (queue->getParameterId()))
            {
                slot->value = value;

                if (slot->spec.id == spec.programParamId && ! spec.programs.empty())
                {
                    const int index = programIndexFor (value);

                    // When the program index changes during processing, that program's values are
                    // written on the audio thread.
                    if (index != currentProgram.load())
                        applyProgram (index);
                }
            }
        }
    }

    if (auto* events = data.inputEvents)
    {
        Event event {};

        // Events are passed to handleEvent before the audio, so they take effect within this
        // block.
        for (int32 i = 0; i < events->getEventCount(); ++i)
            if (events->getEvent (i, event) == kResultOk)
                handleEvent (event);
    }

    // A block with no samples or no output buffers still applies the parameters and events above.
    if (data.numSamples <= 0 || data.numOutputs == 0 || data.outputs == nullptr)
        return kResultOk;

    const float* const* in = nullptr;
    int numIn = 0;

    // Without an input bus, processAudio gets a null in pointer and 0 channels.
    if (data.numInputs > 0 && data.inputs != nullptr)
    {
        in = data.inputs[0].channelBuffers32;
        numIn = data.inputs[0].numChannels;
    }

    processAudio (in, numIn, data.outputs[0].channelBuffers32, data.outputs[0].numChannels, data.numSamples);
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API Effect::setComponentState (IBStream*)
{
    // One object is both halves, so setState already brought the values over.
    return kResultOk;
}

int32 PLUGIN_API Effect::getParameterCount() { return (int32) slots.size(); }

tresult PLUGIN_API Effect::getParameterInfo (int32 index, ParameterInfo& info)
{
    if (index < 0 || index >= (int32) slots.size())
        return kInvalidArgument;

    // The parameter index is the slot's position, so the program parameter, when present, is
    // listed last.
    const auto& p = slots[(size_t) index]->spec;
    info = {};
    info.id = p.id;
    toString128 (info.title, p.title);
    toString128 (info.shortTitle, p.title);
    toString128 (info.units, p.units);
    info.stepCount = p.stepCount;
    info.defaultNormalizedValue = p.defaultValue;
    info.unitId = 0;        // the root unit
    info.flags = p.flags;
    return kResultOk;
}

std::string Effect::valueText (ParamID id, ParamValue value) const
{
    // A program parameter shows the name of the program its value selects.
    if (id == spec.programParamId && ! spec.programs.empty())
        return spec.programs[(size_t) programIndexFor (value)].name;

    // A parameter with one step shows On from 0.5 upward and Off below that.
    if (auto* slot = findSlot (id); slot != nullptr && slot->spec.stepCount == 1)
        return value >= 0.5 ? "On" : "Off";

    char text[32];
    // Any other value prints with three decimals, so 0.25 becomes "0.250".
    std::snprintf (text, sizeof (text), "%.3f", value);
    return text;
}

tresult PLUGIN_API Effect::getParamStringByValue (ParamID id, ParamValue value, String128 result)
{
    if (findSlot (id) == nullptr)
        return kInvalidArgument;

    toString128 (result, valueText (id, value));
    return kResultOk;
}

tresult PLUGIN_API Effect::getParamValueByString (ParamID id, TChar* text, ParamValue& value)
{
    if (findSlot (id) == nullptr || text == nullptr)
        return kInvalidArgument;

    std::string ascii;

    // Reads at most 64 characters and turns each non-ASCII character into '?'.
    for (auto* c = text; *c != 0 && ascii.size() < 64; ++c)
        ascii.push_back ((char) (*c < 0x80 ? *c : '?'));

    char* end = nullptr;
    // strtod parses only a leading number. "0.7 dB" gives 0.7 and "1.5" is clamped to 1. Text that
    // starts with no number returns kResultFalse.
    const double parsed = std::strtod (ascii.c_str(), &end);

    if (end == ascii.c_str() || ! std::isfinite (parsed))
        return kResultFalse;

    value = std::fmin (1.0, std::fmax (0.0, parsed));
    return kResultOk;
}

ParamValue PLUGIN_API Effect::getParamNormalized (ParamID id)
{
    auto* slot = findSlot (id);
    return slot != nullptr ? slot->value.load() : 0.0;
}

tresult PLUGIN_API Effect::setParamNormalized (ParamID id, ParamValue value)
{
    auto* slot = findSlot (id);

    if (slot == nullptr)
        return kInvalidArgument;

    // The value is clamped to [0, 1] before it is stored.
    slot->value = std::fmin (1.0, std::fmax (0.0, value));

    if (id == spec.programParamId && ! spec.programs.empty())
    {
        // The audio thread may have switched already; the host still has to re-read the values.
        applyProgram (programIndexFor (value));
        // Asks the host to re-read every parameter, because applyProgram changed values that the
        // host did not set.
        restartComponent (kParamValuesChanged);
    }

    // Known ids, including the program parameter, reach the fixture's hook.
    controllerParameterChanged (id);
    return kResultOk;
}

tresult PLUGIN_API Effect::setComponentHandler (IComponentHandler* newHandler)
{
    // The new handler gets its reference before the old one is released, so passing the same
    // handler twice keeps it alive.
    if (newHandler != nullptr)
        newHandler->addRef();

    if (handler != nullptr)
        handler->release();

    handler = newHandler;
    return kResultOk;
}

IPlugView* PLUGIN_API Effect::createView (FIDString name)
{
    // Only the editor view type is served, and only when the spec declares an editor.
    if (spec.editor == EditorKind::none || name == nullptr || std::strcmp (name, ViewType::kEditor) != 0)
        return nullptr;

    // The view gets the spec's size, and it can be resized only when the spec says the editor is
    // resizable.
    return new View (spec.editorWidth, spec.editorHeight, spec.editor == EditorKind::resizable);
}

//==============================================================================
ParamValue Effect::param (ParamID id) const
{
    auto* slot = findSlot (id);
    return slot != nullptr ? slot->value.load() : 0.0;
}

bool Effect::isBypassed() const
{
    // The first slot flagged as bypass decides, with 0.5 or more meaning bypassed. With no bypass
    // slot, this returns false.
    for (auto& slot : slots)
        if ((slot->spec.flags & ParameterInfo::kIsBypass) != 0)
            return slot->value.load() >= 0.5;

    return false;
}

void Effect::restartComponent (int32 flags)
{
    // Without a handler the request is dropped.
    if (handler != nullptr)
        handler->restartComponent (flags);
}

Effect::Slot* Effect::findSlot (ParamID id) const
{
    // This is a linear search, and with duplicate ids the first slot found wins.
    for (auto& slot : slots)
        if (slot->spec.id == id)
            return slot.get();

    return nullptr;
}

int Effect::programIndexFor (ParamValue value) const
{
    const int last = (int) spec.programs.size() - 1;
    // The value scales to the nearest program index. With 4 programs (last = 3), 0.5 gives
    // lround(1.5) = 2, and 0.4 gives 1. Results below 0 or above 3 are clamped.
    const int index = (int) std::lround (value * last);
    return index < 0 ? 0 : (index > last ? last : index);
}

void Effect::applyProgram (int index)
{
    // The index is stored first, so process() compares new values against it and does not apply
    // the same program twice.
    currentProgram = index;

    if (auto* slot = findSlot (spec.programParamId))
        slot->value = spec.programs.size() > 1 ? (double) index / (double) (spec.programs.size() - 1) : 0.0;

    // Program values are written as given, without clamping, and ids that match no slot are
    // ignored.
    for (auto& [id, value] : spec.programs[(size_t) index].values)
        if (auto* slot = findSlot (id))
            slot->value = value;
}
}
