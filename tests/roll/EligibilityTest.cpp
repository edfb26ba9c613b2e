/*
 * Table-driven checks of the eligibility rules: which descriptions count as instruments, which may
 * be rolled under a name filter and a barring predicate, how a plug-in key is formed, and how the
 * roll pool is gathered from a scan cache. Each row pairs a description built by describe with the
 * expected answer and a label streamed into any failure. The pool test checks both which types
 * survive and the order they come back in.
 */
#include "roll/Eligibility.h"
#include "roll/RollPool.h"

#include <gtest/gtest.h>

namespace
{
// Defaults give a stereo, non-instrument effect in an ordinary bundle, so each row changes only
// the field it is about.
juce::PluginDescription describe (const juce::String& name, const juce::String& maker = "Acme",
                                  const juce::String& category = "Fx",
                                  const juce::String& file = "/vst3/Acme.vst3",
                                  bool isInstrument = false, int inputs = 2, int outputs = 2)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.category = category;
    d.fileOrIdentifier = file;
    d.isInstrument = isInstrument;
    d.numInputChannels = inputs;
    d.numOutputChannels = outputs;
    return d;
}

// Barring predicate handed to the rules: any path containing "Bad", compared with case, counts as
// barred.
bool barredWhenPathHasBad (const juce::String& path) { return path.contains ("Bad"); }
}

TEST (Eligibility, Instruments)
{
    struct Case { juce::PluginDescription description; bool expected; const char* row; };
    // The category is split on "|"; tokens are lower-cased but not trimmed, and an "fx" token
    // stops the category words from counting, so "Fx |Synth" still counts while "FX|Synth" does
    // not. The isInstrument flag wins over any category.
    const Case cases[] = {
        { describe ("Comp", "Acme", "Fx|Dynamics", "/v/Comp.vst3", true), true, "flagged" },
        { describe ("Lead", "Acme", "Instrument|Synth"), true, "instrument category" },
        { describe ("Lead", "Acme", "Fx|Synth"), false, "fx silences the words" },
        { describe ("Lead", "Acme", "Fx|Instrument"), false, "fx silences instrument" },
        { describe ("Lead", "Acme", "Fx |Synth"), true, "fx token is not trimmed" },
        { describe ("Lead", "Acme", "FX|Synth"), false, "tokens are lower-cased" },
        { describe ("Keys", "Acme", "Electric Pianos"), true, "word inside a token" },
        { describe ("Beats", "Acme", "Drum Machine"), true, "two-word category" },
        { describe ("Noise", "Acme", "Generator"), true, "generator" },
        { describe ("kick 3", "Acme", "Fx"), true, "the drum plug-in by name" },
        { describe ("Drums", "Acme", "Fx", "/vst3/Kick 3.vst3"), true, "the drum plug-in by bundle" },
        { describe ("Drums", "Acme", "Fx", "/vst3/Kick 3.vst3/"), true, "bundle with trailing slash" },
        { describe ("Drums", "Acme", "Fx", "/vst3/Kick 33.vst3"), false, "another bundle" },
        { describe ("Kick 3 Comp", "Acme", "Fx"), false, "name must be equal" },
        { describe ("Verb", "Acme", ""), false, "empty category" },
    };

    // One drum plug-in's name also counts, matched whole and ignoring case, as does a bundle whose
    // file name is exactly that name, even with a trailing slash; a longer name or bundle name
    // does not.
    for (auto& c : cases)
        EXPECT_EQ (tesk::roll::looksLikeInstrumentDescription (c.description), c.expected) << c.row;
}

TEST (Eligibility, Rollable)
{
    struct Case { juce::PluginDescription description; const char* filter; bool expected; const char* row; };
    // Exclusions the rows pin down: the program's own bundle anywhere in the path, its own names
    // compared whole and ignoring case, barred paths, instruments, types with no audio input and
    // no audio output, and a virtual-room product tied to one maker or a blank maker after
    // trimming. The filter is a substring match ignoring case; an empty filter keeps everything.
    const Case cases[] = {
        { describe ("Delay"), "", true, "plain effect" },
        { describe ("Delay", "Acme", "Fx", "/vst3/Tesk.vst3"), "", false, "own bundle" },
        { describe ("Delay", "Acme", "Fx", "/vst3/quillow.vst3/Contents/x86_64-linux/q.so"), "", false, "own bundle, inner path" },
        { describe ("TESK"), "", false, "own name" },
        { describe ("quillow"), "", false, "own other name" },
        { describe ("Tesk Delay"), "", true, "own name is compared whole" },
        { describe ("Delay", "Acme", "Fx", "/vst3/Bad.vst3"), "", false, "barred bundle" },
        { describe ("Vintage Verb"), "verb", true, "filter kept" },
        { describe ("Vintage Verb"), "VERB", true, "filter ignores case" },
        { describe ("Echo Box"), "verb", false, "filter dropped" },
        { describe ("Echo Box"), "", true, "no filter" },
        { describe ("Lead", "Acme", "Instrument"), "", false, "instrument" },
        { describe ("Nx Studio", "Waves"), "", false, "virtual room by Waves" },
        { describe ("Nx", ""), "", false, "virtual room without maker" },
        { describe (" nx ", "  "), "", false, "trimmed name and maker" },
        { describe ("NXT Compressor", "Waves"), "", true, "nx without blank" },
        { describe ("Nx Studio", "Acme"), "", true, "nx by another maker" },
        { describe ("Virtual Mix Room", "Acme Audio"), "", true, "room by another maker" },
        { describe ("My Virtual Mix Room", "Waves Audio"), "", false, "room by Waves Audio" },
        { describe ("Arp", "Acme", "Fx", "/vst3/Arp.vst3", false, 0, 0), "", false, "no audio bus at all" },
        { describe ("Meter", "Acme", "Fx", "/vst3/Meter.vst3", false, 2, 0), "", true, "audio input only" },
        { describe ("Tone", "Acme", "Fx", "/vst3/Tone.vst3", false, 0, 2), "", true, "audio output only" },
    };

    for (auto& c : cases)
        EXPECT_EQ (tesk::roll::isRollableDescription (c.description, c.filter, barredWhenPathHasBad),
                   c.expected) << c.row;
}

TEST (Eligibility, PluginKey)
{
    // Path and name are lower-cased but not trimmed and joined by "|", so two empty parts still
    // give "|".
    EXPECT_EQ (tesk::roll::pluginKey ("/Library/Audio/Plug-Ins/VST3/Foo.vst3", "Foo Reverb"),
               "/library/audio/plug-ins/vst3/foo.vst3|foo reverb");
    EXPECT_EQ (tesk::roll::pluginKey ("", ""), "|");
    EXPECT_EQ (tesk::roll::pluginKey (" /A.vst3 ", " B "), " /a.vst3 | b ");
}

TEST (RollPool, GathersRollableTypesInsideTheScanRoots)
{
    // std::map iterates its keys in byte order, which fixes the order the pool comes back in.
    std::map<std::string, tesk::scan::CachedBundle> cache;
    const auto put = [&cache] (const std::string& path, juce::StringArray names, juce::String category = "Fx")
    {
        auto& bundle = cache[path];
        for (auto& name : names)
            bundle.types.add (describe (name, "Acme", category, path));
    };

    put ("/roots/b/Two.vst3", { "Two A", "Two B" });
    put ("/roots/a/One.vst3", { "One" });
    put ("/roots/a", { "The Root Itself" });
    put ("/roots/ab/Near.vst3", { "Near Miss" });              // a prefix of a root is not inside it
    put ("/elsewhere/Out.vst3", { "Outside" });
    put ("/roots/a/Bad.vst3", { "Barred" });
    put ("/roots/a/Synth.vst3", { "Lead" }, "Instrument");
    put ("/roots/a/Tesk.vst3", { "Self" });
    put ("relative/R.vst3", { "Relative" });
    put ("/roots/b/Empty.vst3", {});
    put ("/roots/b/Twice.vst3", { "Same", "Same" });

    // The empty root and the relative root match nothing, as the bundle under "relative" shows.
    const juce::StringArray roots { "/roots/a", "/roots/b", "", "relative" };

    juce::StringArray names;
    // Survivors are the root folder itself, One, both entries of Twice and both of Two;
    // "/roots/b/Twice.vst3" sorts before "/roots/b/Two.vst3" because 'i' comes before 'o'.
    for (auto& type : tesk::roll::gatherRollablePool (cache, roots, {}, barredWhenPathHasBad))
        names.add (type.name);

    // cache key order (bytes), stored type order, no de-duplication
    EXPECT_EQ (names.joinIntoString (","), "The Root Itself,One,Same,Same,Two A,Two B");

    names.clear();
    for (auto& type : tesk::roll::gatherRollablePool (cache, roots, "two", barredWhenPathHasBad))
        names.add (type.name);
    EXPECT_EQ (names.joinIntoString (","), "Two A,Two B");

    // With no roots nothing is inside one, so the pool is empty even with a full cache.
    EXPECT_TRUE (tesk::roll::gatherRollablePool (cache, {}, {}, barredWhenPathHasBad).isEmpty());
}
