/*
 * Builds the object pushed to the page on each tick from a PageSnapshot, as well as the window cap
 * for a display and the standalone application's audio notice. pageStateFor turns each slot into
 * an object through slotObject and derives one overall phase from all slots. It then nests the
 * match, plug-in list, preset and scan-folder parts beside them. Numeric slot phases and match
 * states become the page's words through the two text helpers.
 */
#include "editor/PageState.h"

#include "engine/LevelMatch.h"

#include <cmath>

namespace tesk::editor
{
namespace
{
using Phase = TeskProcessor::SlotPhase;

// Rolling and loading both show as "rolling", and any code not listed reads "empty".
juce::String slotPhaseText (int phase)
{
    switch (phase)
    {
        case (int) Phase::rolling:
        case (int) Phase::loading:  return "rolling";
        case (int) Phase::ready:    return "ready";
        case (int) Phase::error:    return "error";
        default:                    return "empty";
    }
}

// Any code not listed, including the off state, reads "off".
juce::String matchStateText (int state)
{
    switch (state)
    {
        case (int) MatchState::waiting:   return "waiting";
        case (int) MatchState::measuring: return "measuring";
        case (int) MatchState::held:      return "held";
        default:                          return "off";
    }
}

juce::var textArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> array;

    for (auto& t : texts)
        array.add (t);

    return array;
}

juce::var slotObject (const TeskProcessor::SlotView& s, const PageSnapshot& snapshot)
{
    // Only the slot whose id matches the hosted one, while a hosted editor exists, reports an
    // editor and its size. Every other slot gets 0 for both sizes.
    const bool hosted = snapshot.hostedEditorExists && s.id == snapshot.hostedSlotId;

    auto* o = new juce::DynamicObject();
    o->setProperty ("id", s.id);
    o->setProperty ("phase", slotPhaseText (s.phase));
    o->setProperty ("name", s.name);
    o->setProperty ("maker", s.maker);
    // "tag" falls back to the maker when the category is empty, and "preset" falls back to
    // "Default" when no preset name is set.
    o->setProperty ("tag", s.category.isNotEmpty() ? s.category : s.maker);
    o->setProperty ("preset", s.presetName.isNotEmpty() ? s.presetName : juce::String ("Default"));
    o->setProperty ("bypassed", s.bypassed);
    o->setProperty ("arriving", s.arriving);
    o->setProperty ("trim", (double) s.trimDb);
    o->setProperty ("serial", s.serial);
    o->setProperty ("message", s.message);
    o->setProperty ("bandLo", (double) s.xlo);
    o->setProperty ("bandHi", (double) s.xhi);
    o->setProperty ("bands", s.bands);
    o->setProperty ("slope", s.slopeDb);
    o->setProperty ("solo", s.soloBand);
    o->setProperty ("hasEditor", hosted);
    o->setProperty ("edW", hosted ? snapshot.hostedWidth : 0);
    o->setProperty ("edH", hosted ? snapshot.hostedHeight : 0);
    return o;
}
}

// Rounds the area inward to whole pixels, raises it to at least 540 x 440 and bounds it at 1e9 so
// the int cast stays in range, then subtracts 20 and 60. Examples: no display gives 1920 x 1080
// and so 1900 x 1020. An area from x 0.5 to right 1000.7 gives 1000 - 1 = 999 wide, so a cap width
// of 979.
WindowCap windowCapFor (std::optional<juce::Rectangle<double>> userArea)
{
    const auto area = userArea.value_or (juce::Rectangle<double> (0.0, 0.0, 1920.0, 1080.0));
    const auto width  = juce::jmax (0.0, std::floor (area.getRight())  - std::ceil (area.getX()));
    const auto height = juce::jmax (0.0, std::floor (area.getBottom()) - std::ceil (area.getY()));

    return { (int) juce::jmin (juce::jmax (width, 540.0), 1.0e9) - 20,
             (int) juce::jmin (juce::jmax (height, 440.0), 1.0e9) - 60 };
}

// Busy wins over failed, which wins over ready, and no slots gives "idle". Example: a ready and an
// error slot give "error", while an error and a loading slot give "rolling".
juce::var pageStateFor (const PageSnapshot& snapshot)
{
    bool busy = false, failed = false;
    juce::Array<juce::var> slots;

    for (auto& s : snapshot.chain.slots)
    {
        busy   = busy   || s.phase == (int) Phase::rolling || s.phase == (int) Phase::loading;
        failed = failed || s.phase == (int) Phase::error;
        slots.add (slotObject (s, snapshot));
    }

    auto* match = new juce::DynamicObject();
    match->setProperty ("on", snapshot.match.on);
    match->setProperty ("state", matchStateText (snapshot.match.matchState));
    match->setProperty ("trim", (double) snapshot.match.matchTrimDb);
    match->setProperty ("in", (double) snapshot.match.inDb);
    match->setProperty ("out", (double) snapshot.match.outDb);
    match->setProperty ("settling", snapshot.match.settling);

    auto* list = new juce::DynamicObject();
    list->setProperty ("version", snapshot.list.listVersion);
    list->setProperty ("count", snapshot.list.count);
    list->setProperty ("scanning", snapshot.list.listCataloguing);
    list->setProperty ("remaining", snapshot.list.listRemaining);

    auto* presets = new juce::DynamicObject();
    presets->setProperty ("version", snapshot.presetListVersion);
    presets->setProperty ("count", snapshot.presetCount);

    auto* scan = new juce::DynamicObject();
    scan->setProperty ("standard", textArray (snapshot.scan.standard));
    scan->setProperty ("extra", textArray (snapshot.scan.extra));
    scan->setProperty ("missing", textArray (snapshot.scan.missing));
    scan->setProperty ("useStandard", snapshot.scan.useStandard);

    const auto phase = slots.isEmpty() ? "idle" : busy ? "rolling" : failed ? "error" : "ready";

    auto* state = new juce::DynamicObject();
    state->setProperty ("capW", snapshot.cap.width);
    state->setProperty ("capH", snapshot.cap.height);
    state->setProperty ("phase", phase);
    state->setProperty ("version", snapshot.chain.structureVersion);
    state->setProperty ("expanded", snapshot.chain.expandedSlotId);
    state->setProperty ("maxSlots", snapshot.maxSlots);
    state->setProperty ("message", snapshot.chain.notice);
    state->setProperty ("slots", slots);
    state->setProperty ("match", match);
    state->setProperty ("list", list);
    state->setProperty ("presets", presets);
    state->setProperty ("scan", scan);
    state->setProperty ("audioNotice", snapshot.audioNotice);
    return state;
}

// Example with the default grace of 2000 ms: 1500 ms unprepared gives an empty notice and 2500 ms
// gives the text. The text is built with fromUTF8, so its one non-ASCII character comes through as
// written.
juce::String audioNoticeFor (bool standalone, bool preparedForPlayback, double unpreparedForMs, double graceMs)
{
    if (! standalone || preparedForPlayback || unpreparedForMs < graceMs)
        return {};

    return juce::String::fromUTF8 ("No audio device: Tesk hears and plays nothing. Choose one under Options \xe2\x86\x92 Audio/MIDI Settings.");
}
}
