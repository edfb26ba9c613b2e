#include "platform/webview/NotLoadedMessage.h"

namespace tesk::webview
{
namespace
{
    // Each of &, <, >, " and ' becomes its entity and every other character is copied as is, so
    // the text can open no tag or attribute. For example, a<b&c becomes a&lt;b&amp;c.
    juce::String escaped (const juce::String& text)
    {
        juce::String out;

        for (auto c : text)
        {
            switch (c)
            {
                case '&':  out << "&amp;"; break;
                case '<':  out << "&lt;"; break;
                case '>':  out << "&gt;"; break;
                case '"':  out << "&quot;"; break;
                case '\'': out << "&#39;"; break;
                default:   out += c; break;
            }
        }

        return out;
    }
}

juce::String notLoadedMessage (const juce::String& address, const juce::String& why, const juce::File& logFile)
{
    // An empty reason is replaced by "the page did not load", so the "What failed" line never
    // shows an empty code box.
    return juce::String ("<!doctype html><html><head><meta charset=\"utf-8\"><title>Tesk</title><style>"
                         "html{background:#060e11;color:#d8e4e8;font:15px/1.5 sans-serif}"
                         "body{margin:48px;max-width:760px}h1{font-size:20px;font-weight:600;margin:0 0 16px}"
                         "p{margin:0 0 12px}code{font:14px monospace;color:#fff;word-break:break-all}"
                         "</style></head><body>")
         + "<h1>Tesk's editor page could not be loaded</h1>"
         + "<p>What failed: <code>" + escaped (why.isNotEmpty() ? why : juce::String ("the page did not load")) + "</code></p>"
         + "<p>Address: <code>" + escaped (address) + "</code></p>"
         + "<p>Tesk's log, for the details: <code>" + escaped (logFile.getFullPathName()) + "</code></p>"
         + "<p>Tesk keeps running and its sound is not affected; only its editor page is missing.</p>"
         + "</body></html>";
}
}
