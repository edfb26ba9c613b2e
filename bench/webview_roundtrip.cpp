// The editor's bridge under load: every 60 ms a script carrying a 100 KB JSON state goes into
// the page, which applies it and hands back its queued commands, for 30 s (the first argument
// of the benchmark). Reports the round trip's median, 99th percentile and maximum, and how many
// evaluations were waiting at most. Needs an X display and the TeskWebView program built.
#include "platform/webview/HelperWebView.h"
#include "support/MessageLoop.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace
{
// The page answers the pushed script: applyState counts each state and shows the slot count and
// first slot name, the two size queries return fixed rectangles, and a timer queues a tick command
// every 250 ms, so each push drains the ticks queued since the last one.
const char* page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<div id="slots"></div><div id="n">0</div>
<script>
  window.TESK_cmdQueue = [];
  var applied = 0;
  window.Tesk = {
    applyState: function (s) {
      applied++;
      document.getElementById('n').textContent = applied;
      document.getElementById('slots').textContent = s.slots.length + ' slots, ' + s.slots[0].name;
    },
    getSlotRect: function () { return { x: 10, y: 20, width: 300, height: 200, maxH: 400 }; },
    getContentSize: function () { return { width: 960, height: 812 }; }
  };
  setInterval(function () { window.TESK_cmdQueue.push({ cmd: 'tick', n: applied }); }, 250);
</script></body></html>)";

// About 100 KB of JSON shaped like the editor's state: slots with names, makers and parameters.
juce::String makeState()
{
    juce::Array<juce::var> slots;

    // The loop ends at 64 slots; i starts at 0, so ids run from 1 to 64.
    for (int i = 0; slots.size() < 64; ++i)
    {
        auto* slot = new juce::DynamicObject();
        slot->setProperty ("id", i + 1);
        slot->setProperty ("name", juce::String (juce::CharPointer_UTF8 ("Plate Reverb \xe2\x80\x94 ")) + juce::String (i));
        slot->setProperty ("maker", "Some Maker");
        slot->setProperty ("bypassed", i % 3 == 0);
        slot->setProperty ("level", 0.123456789 * i);

        juce::Array<juce::var> params;
        for (int p = 0; p < 24; ++p)
            params.add (juce::var (0.5 + 0.001 * (p + i)));

        slot->setProperty ("params", params);
        slots.add (juce::var (slot));
    }

    auto* state = new juce::DynamicObject();
    state->setProperty ("slots", slots);
    // The padding is 100 KB less the length of the slots' JSON on one line, so the whole state
    // lands a little above 100 KB: were the slots 40,000 characters, the padding would be 102,400
    // − 40,000 = 62,400 characters.
    state->setProperty ("padding", juce::String::repeatedString ("x", 100 * 1024 - juce::JSON::toString (juce::var (slots), true).length()));
    return juce::JSON::toString (juce::var (state), true, 15);
}

juce::String pushScript (const juce::String& state)
{
    // One evaluation both pushes and reads back: the state is applied inside try so a throwing
    // page still drains its queue, the queue is swapped for an empty array, and the commands and
    // both sizes return as one JSON string.
    return "(function(){window.TESK_native=true;window.TESK_hostTransport=false;"
           "try{ if(window.Tesk&&window.Tesk.applyState) window.Tesk.applyState(" + state + "); }catch(e){}"
           "var q=(window.TESK_cmdQueue||[]);window.TESK_cmdQueue=[];"
           "var slot=null,content=null;"
           "try{ if(window.Tesk){slot=window.Tesk.getSlotRect();content=window.Tesk.getContentSize();} }catch(e){}"
           "return JSON.stringify({cmds:q,slot:slot,content:content});})()";
}

// Each round asks for the remaining time, at least 1 ms, and the loop returns once the counter
// reaches untilMs; an untilMs already past returns at once.
void pump (double untilMs)
{
    while (juce::Time::getMillisecondCounterHiRes() < untilMs)
        tesk::test::dispatchMessagesFor (juce::jmax (1, (int) (untilMs - juce::Time::getMillisecondCounterHiRes())));
}

void runPushes (benchmark::State& bench, bool withState)
{
    const juce::File helper (TESK_WEBVIEW_HELPER);

    if (! helper.existsAsFile() || juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        bench.SkipWithError ("needs the TeskWebView program and an X display");
        return;
    }

    const auto pageFile = juce::File::createTempFile (".html");
    pageFile.replaceWithText (page);
    const auto state = makeState();
    // The tiny script returns an empty command list, so this run's commands counter stays 0.
    const auto script = withState ? pushScript (state) : juce::String ("JSON.stringify({cmds:[]})");
    const double seconds = (double) bench.range (0);

    for (auto _ : bench)
    {
        tesk::webview::HelperWebView view (helper);
        view.setSize (960, 812);
        view.goToURL (juce::URL (pageFile).toString (false));

        // Wait for the page before timing.
        bool loaded = false;
        // A fresh helper view is made for each iteration, and timing starts once its first answer
        // arrives, or after 30 s without one.
        view.evaluate ("typeof window.Tesk", [&loaded] (const tesk::WebViewResult&) { loaded = true; });
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000;
        while (! loaded && juce::Time::getMillisecondCounterHiRes() < deadline)
            pump (juce::Time::getMillisecondCounterHiRes() + 10);

        std::vector<double> roundTrips;
        int maxWaiting = 0, errors = 0, commands = 0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto nextTick = start;

        // Ticks fall every 60 ms from start, so a 30 s run sends about 30000 / 60 = 500 scripts.
        while (nextTick < start + seconds * 1000.0)
        {
            // nextTick comes from the schedule, not from the last send, so a late send is followed
            // by sends back to back until the schedule is met again.
            pump (nextTick);
            const auto sentAt = juce::Time::getMillisecondCounterHiRes();
            // sentAt is captured by value, so each answer is timed from its own send; the counters
            // are captured by reference.
            view.evaluate (script, [&, sentAt] (const tesk::WebViewResult& r)
            {
                roundTrips.push_back (juce::Time::getMillisecondCounterHiRes() - sentAt);

                if (r.succeeded())
                    commands += juce::JSON::parse (r.getResult()->toString())["cmds"].size();
                else
                    ++errors;
            });
            // Sampled right after each send, so it counts scripts still unanswered, this one
            // included.
            maxWaiting = std::max (maxWaiting, view.getNumWaitingScripts());
            nextTick += 60.0;
        }

        // Answers still in flight get 2 s more; any arriving later is not counted.
        pump (juce::Time::getMillisecondCounterHiRes() + 2000);
        std::sort (roundTrips.begin(), roundTrips.end());

        auto at = [&roundTrips] (double q)
        {
            // The quantile is the sorted entry at floor(q × n), kept below n: with 500 round
            // trips, at (0.5) reads index 250 and at (0.99) index 495.
            return roundTrips.empty() ? 0.0 : roundTrips[std::min (roundTrips.size() - 1, (size_t) (q * (double) roundTrips.size()))];
        };

        bench.counters["median_ms"] = at (0.5);
        bench.counters["p99_ms"] = at (0.99);
        bench.counters["max_ms"] = roundTrips.empty() ? 0.0 : roundTrips.back();
        bench.counters["max_pending"] = maxWaiting;
        bench.counters["evaluations"] = (double) roundTrips.size();
        bench.counters["errors"] = errors;
        bench.counters["commands"] = commands;
        bench.counters["script_kb"] = script.getNumBytesAsUTF8() / 1024.0;
    }

    pageFile.deleteFile();
}

void StatePushRoundTrip (benchmark::State& bench)      { runPushes (bench, true); }

// The same traffic with a tiny script: what the pipes and the helper cost on their own.
void TinyScriptRoundTrip (benchmark::State& bench)     { runPushes (bench, false); }

// The argument is the run's length in seconds; each benchmark runs once.
BENCHMARK (StatePushRoundTrip)->Arg (30)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (TinyScriptRoundTrip)->Arg (10)->Iterations (1)->Unit (benchmark::kSecond);
}

int main (int argc, char** argv)
{
    // Sets up JUCE's message thread, which the helper view's answers arrive through, before any
    // benchmark runs.
    juce::ScopedJuceInitialiser_GUI messageThread;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
