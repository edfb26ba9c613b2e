// One bridge tick's own work for a full chain of 16 slots: building the state object and its
// script, and reading a reply with a few commands. Both run on the message thread every 60 ms,
// so together they should stay far below a millisecond.
//
// And the page reply guard against long replies (10 KiB, 1 MiB, 10 MiB): the time should grow
// in step with the size, and a 10 MiB reply be refused at once (the reply limit is 1 MiB). The
// JSON guard alone, without that limit, shows the reading itself stays linear.

#include "core/SafeJson.h"
#include "editor/BridgeScripts.h"
#include "editor/PageReply.h"
#include "editor/PageState.h"

#include <benchmark/benchmark.h>

namespace
{
tesk::editor::PageSnapshot fullChain()
{
    tesk::editor::PageSnapshot s;

    for (int i = 1; i <= 16; ++i)
    {
        TeskProcessor::SlotView slot;
        slot.id = i;
        slot.phase = (int) TeskProcessor::SlotPhase::ready;
        slot.name = "Some Effect Plug-in " + juce::String (i);
        slot.maker = "A Maker of Effects";
        slot.category = "Fx|Reverb";
        slot.presetName = "A Long Preset Name From The Maker";
        slot.message = "measured at -12.3 dB";
        slot.trimDb = -1.25f;
        s.chain.slots.push_back (slot);
    }

    s.scan.standard = { "/home/someone/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3" };
    s.scan.extra = { "/opt/plugins/vst3", "/media/disk/more plug-ins" };
    s.cap = { 1420, 815 };
    return s;
}

void stateScriptForSixteenSlots (benchmark::State& state)
{
    const auto snapshot = fullChain();

    for (auto _ : state)
        benchmark::DoNotOptimize (tesk::editor::statePushScript ("https://maker.example", false,
                                                                 tesk::editor::pageStateFor (snapshot)));
}

void readingAReplyWithThreeCommands (benchmark::State& state)
{
    const juce::String reply = R"({"cmds":[{"type":"bypass","slot":3,"on":true},)"
                               R"({"type":"bands","slot":4,"lo":150,"hi":3000,"mask":5,"slope":12},{"type":"expand","slot":2}],)"
                               R"("slot":{"x":20,"y":240,"width":880,"height":320,"maxH":540},"content":null})";

    for (auto _ : state)
        benchmark::DoNotOptimize (tesk::editor::parsePageReply (reply));
}

/** A reply of exactly `bytes` bytes whose one command holds a preset name filling it. */
juce::String replyWithLongName (int bytes)
{
    const juce::String head = R"({"cmds":[{"type":"savePreset","name":")", tail = R"("}],"slot":null,"content":null})";
    return head + juce::String::repeatedString ("n", bytes - head.length() - tail.length()) + tail;
}

void pageReplyGuard (benchmark::State& state)
{
    const auto reply = replyWithLongName ((int) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (tesk::editor::parsePageReply (reply));

    state.SetBytesProcessed ((int64_t) state.iterations() * state.range (0));
}

void jsonGuardAloneOnText (benchmark::State& state)
{
    const auto reply = replyWithLongName ((int) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (tesk::readJsonSafely (reply, { tesk::editor::maxPageReplyMembers, true }));

    state.SetBytesProcessed ((int64_t) state.iterations() * state.range (0));
}

void jsonGuardAloneOnDigits (benchmark::State& state)
{
    const auto reply = R"({"n":)" + juce::String::repeatedString ("7", (int) state.range (0) - 6) + "}";

    for (auto _ : state)
        benchmark::DoNotOptimize (tesk::readJsonSafely (reply, { tesk::editor::maxPageReplyMembers, true }));

    state.SetBytesProcessed ((int64_t) state.iterations() * state.range (0));
}
}

BENCHMARK (stateScriptForSixteenSlots)->Unit (benchmark::kMicrosecond);
BENCHMARK (readingAReplyWithThreeCommands)->Unit (benchmark::kMicrosecond);
BENCHMARK (pageReplyGuard)->Arg (10 << 10)->Arg (1 << 20)->Arg (10 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (jsonGuardAloneOnText)->Arg (10 << 10)->Arg (1 << 20)->Arg (10 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (jsonGuardAloneOnDigits)->Arg (10 << 10)->Arg (1 << 20)->Arg (10 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
