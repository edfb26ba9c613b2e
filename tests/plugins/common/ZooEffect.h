#pragma once

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

/*  A single-component VST3 effect (IComponent, IAudioProcessor and IEditController in one
    object), the shape every audio fixture of the zoo shares.

    A fixture describes its buses, parameters, programs and editor in an EffectSpec and
    overrides processAudio(). Parameter values live in atomics shared by the controller side
    (message thread) and the processor side (audio thread). Programs follow the form JUCE's
    host reads: one parameter flagged as program change, stepped once per program, whose value
    strings are the program names; choosing one sets the other parameters and asks the host to
    re-read them. The state is the list of parameter values.
*/
namespace zoo
{
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

struct ParamSpec
{
    ParamID id;
    std::string title;
    ParamValue defaultValue = 0.0;      // normalised
    int stepCount = 0;
    int flags = Steinberg::Vst::ParameterInfo::kCanAutomate;
    std::string units;
};

struct Program
{
    std::string name;
    std::vector<std::pair<ParamID, ParamValue>> values;
};

enum class EditorKind { none, fixedSize, resizable };

struct EffectSpec
{
    int inputChannels = 2;              // 0: no audio input bus (an instrument)
    int outputChannels = 2;             // 0: no audio output bus (a MIDI-only effect)
    bool monoOnly = false;              // refuse every arrangement but mono in, mono out
    bool eventInput = false;
    std::vector<ParamSpec> params;
    std::vector<Program> programs;      // when not empty, a program parameter is added
    ParamID programParamId = 1000;
    EditorKind editor = EditorKind::none;
    int editorWidth = 400, editorHeight = 300;
};

class Effect : public Steinberg::Vst::IComponent,
               public Steinberg::Vst::IAudioProcessor,
               public Steinberg::Vst::IEditController
{
public:
    explicit Effect (EffectSpec specIn);
    virtual ~Effect();

    //==============================================================================
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId (Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode (Steinberg::Vst::IoMode) override;
    Steinberg::int32 PLUGIN_API getBusCount (Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection) override;
    Steinberg::tresult PLUGIN_API getBusInfo (Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection,
                                              Steinberg::int32 index, Steinberg::Vst::BusInfo&) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo (Steinberg::Vst::RoutingInfo&, Steinberg::Vst::RoutingInfo&) override;
    Steinberg::tresult PLUGIN_API activateBus (Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection,
                                               Steinberg::int32, Steinberg::TBool) override;
    Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                      Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement (Steinberg::Vst::BusDirection, Steinberg::int32,
                                                     Steinberg::Vst::SpeakerArrangement&) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize (Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing (Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing (Steinberg::TBool) override;
    Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo (Steinberg::int32 index, Steinberg::Vst::ParameterInfo&) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue (ParamID, ParamValue, Steinberg::Vst::String128) override;
    Steinberg::tresult PLUGIN_API getParamValueByString (ParamID, Steinberg::Vst::TChar*, ParamValue&) override;
    ParamValue PLUGIN_API normalizedParamToPlain (ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API plainParamToNormalized (ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API getParamNormalized (ParamID) override;
    Steinberg::tresult PLUGIN_API setParamNormalized (ParamID, ParamValue) override;
    Steinberg::tresult PLUGIN_API setComponentHandler (Steinberg::Vst::IComponentHandler*) override;
    Steinberg::IPlugView* PLUGIN_API createView (Steinberg::FIDString name) override;

protected:
    //==============================================================================
    /** Audio thread. Channels beyond what a bus has are not passed; `in` is null when the
        effect has no input bus. Must not allocate. */
    virtual void processAudio (const float* const* in, int numIn, float* const* out, int numOut, int numSamples) = 0;

    /** Audio thread: an event from the event input bus, before the block's audio. */
    virtual void handleEvent (const Steinberg::Vst::Event&) {}

    /** Message thread, with the component inactive: allocate for this rate and block size. */
    virtual void prepare (double /*sampleRate*/, int /*maxBlockSize*/) {}

    /** Any thread: the latency the effect reports. */
    virtual Steinberg::uint32 latency() const { return 0; }

    /** Message thread: a parameter was set from the controller side (not from process()). */
    virtual void controllerParameterChanged (ParamID) {}

    /** The text shown for a parameter value; the default prints the normalised value. */
    virtual std::string valueText (ParamID id, ParamValue value) const;

    /** Any thread: the current normalised value of a parameter (0 for an unknown id). */
    ParamValue param (ParamID id) const;

    /** Asks the host to re-read something (message thread). */
    void restartComponent (Steinberg::int32 flags);

    bool isBypassed() const;
    int currentChannels (bool isInput) const    { return isInput ? inChannels : outChannels; }

private:
    struct Slot
    {
        ParamSpec spec;
        std::atomic<double> value { 0.0 };
    };

    Slot* findSlot (ParamID id) const;
    void applyProgram (int index);
    int programIndexFor (ParamValue value) const;

    EffectSpec spec;
    std::vector<std::unique_ptr<Slot>> slots;
    std::atomic<Steinberg::uint32> refCount { 1 };
    Steinberg::Vst::IComponentHandler* handler = nullptr;
    std::atomic<int> currentProgram { -1 };
    int inChannels = 0, outChannels = 0;
    double sampleRate = 44100.0;
    int maxBlockSize = 1024;
};
}
