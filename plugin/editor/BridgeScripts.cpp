#include "editor/BridgeScripts.h"

namespace tesk::editor
{
namespace
{
juce::String originGuard (const juce::String& pageOrigin, const char* refusal = "")
{
    // An address without an origin of its own gives no page the bridge.
    if (pageOrigin.isEmpty())
        return "return;";

    return "if(window.location.origin!==" + jsonForScript (pageOrigin) + ")return" + refusal + ";";
}

juce::String listScript (const juce::String& pageOrigin, const char* operation, int version, const juce::var& items)
{
    return juce::String ("(function(){") + originGuard (pageOrigin)
         + "try{ if(window.Tesk&&window.Tesk." + operation + ")"
         + "window.Tesk." + operation + "(" + juce::String (version) + "," + jsonForScript (items)
         + "); }catch(e){}})()";
}
}

juce::String jsonForScript (const juce::var& value)
{
    // JUCE's writer escapes every character outside printable ASCII, U+2028 and U+2029
    // included, so the text is safe inside a script. Only its escape for BEL, "\a", is
    // neither JSON nor read by a script as BEL; every backslash it writes starts an escape,
    // so that one can be found by walking them.
    const auto text = juce::JSON::toString (value, true, 15);

    if (! text.contains ("\\a"))
        return text;

    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 16);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c != '\\' || p.isEmpty())
        {
            out += c;
            continue;
        }

        const auto escaped = p.getAndAdvance();
        out += escaped == 'a' ? juce::String ("\\u0007") : juce::String ("\\") + juce::String::charToString (escaped);
    }

    return out;
}

juce::String statePushScript (const juce::String& pageOrigin, bool hostOwnsTransport, const juce::var& state)
{
    // A page of another origin is answered with its origin alone (and whether it is the empty
    // page, where the web view shows its own messages), for the editor's log.
    return juce::String ("(function(){") + originGuard (pageOrigin, " {refusedOrigin:String(window.location.origin),blank:window.location.href==='about:blank'}")
         + "window.TESK_native=true;"
         + "window.TESK_hostTransport=" + (hostOwnsTransport ? "true" : "false") + ";"
         + "try{ if(window.Tesk&&window.Tesk.applyState) window.Tesk.applyState("
         + jsonForScript (state)
         + "); }catch(e){}"
         + "var q=(window.TESK_cmdQueue||[]);window.TESK_cmdQueue=[];"
         + "var slot=null,content=null;"
         + "try{ if(window.Tesk){slot=window.Tesk.getSlotRect();content=window.Tesk.getContentSize();} }catch(e){}"
         + "var r=JSON.stringify({cmds:q,slot:slot,content:content});"
         // The web view hands a text over only up to its first NUL or lone surrogate: such a
         // reply is refused here, where it can still be told from a short one.
         + "if(typeof r==='string'&&/\\u0000|[\\ud800-\\udbff](?![\\udc00-\\udfff])|(?:^|[^\\ud800-\\udbff])[\\udc00-\\udfff]/.test(r))"
         + "return {refusedReply:true};"
         + "return r;"
         + "})()";
}

juce::String pluginListScript (const juce::String& pageOrigin, int version, const juce::var& entries)
{
    return listScript (pageOrigin, "setPluginList", version, entries);
}

juce::String presetListScript (const juce::String& pageOrigin, int version, const juce::var& names)
{
    return listScript (pageOrigin, "setPresetList", version, names);
}
}
