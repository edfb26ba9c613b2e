#pragma once

#include "support/TestSupport.h"

#include <juce_core/juce_core.h>

namespace tesk::test
{
/** Runs one of the editor's scripts in a real JavaScript engine (Node's vm module), in a
    context whose global object is also `window`, at the origin "http://127.0.0.1:8000" unless
    `pageSetup` sets window.location itself. `pageSetup` builds the page first; `afterwards` runs after the script,
    to record what the page holds then.

    Gives back an object: "result" (the script's value, or "(undefined)"), "error" (what the
    script threw, or null) and "page" (the JSON text of window.probe after the script ran). */
inline juce::var runInNode (const juce::String& script, const juce::String& pageSetup, const juce::String& afterwards = {})
{
    static const char* harness = R"JS(
const vm = require('vm'), fs = require('fs');
const context = vm.createContext({});
vm.runInContext('var window = this; window.location = { origin: "http://127.0.0.1:8000" }; window.probe = {};', context);
vm.runInContext(fs.readFileSync(process.argv[3], 'utf8'), context);
let result, error = null;
try { result = vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), context); }
catch (e) { error = String(e); }
vm.runInContext(fs.readFileSync(process.argv[4], 'utf8'), context);
const page = vm.runInContext('JSON.stringify(window.probe)', context);
process.stdout.write(JSON.stringify({ result: result === undefined ? '(undefined)' : result, error: error, page: page }));
)JS";

    const auto folder = makeTempFolder ("node");
    const auto harnessFile = folder.getChildFile ("harness.js");
    const auto scriptFile = folder.getChildFile ("script.js");
    const auto setupFile = folder.getChildFile ("page.js");
    const auto afterFile = folder.getChildFile ("after.js");
    harnessFile.replaceWithText (harness);
    scriptFile.replaceWithText (script);
    setupFile.replaceWithText (pageSetup);
    afterFile.replaceWithText (afterwards);

    juce::ChildProcess node;
    if (! node.start (juce::StringArray { TESK_NODE, harnessFile.getFullPathName(),
                                          scriptFile.getFullPathName(), setupFile.getFullPathName(),
                                          afterFile.getFullPathName() },
                      juce::ChildProcess::wantStdOut))
        return juce::var ("(node did not start)");

    const auto output = node.readAllProcessOutput();
    node.waitForProcessToFinish (10000);
    return juce::JSON::parse (output);
}
}
