#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>

namespace tesk::test
{
/** A tiny web server on loopback for the web view tests: it serves a few fixed pages by
    path, answers 404 to anything else, and never answers "/hang" (a page that stays loading).
    Runs on its own thread from construction to destruction.
*/
class PageServer : private juce::Thread
{
public:
    /** Answers a request that no fixed page serves: given the path with its query, the body
        to send, or nothing for 404. Called on the server's thread. */
    using Handler = std::function<std::optional<juce::String> (const juce::String& pathAndQuery)>;

    explicit PageServer (std::map<juce::String, juce::String> pagesByPath, Handler other = nullptr);
    ~PageServer() override;

    /** "http://127.0.0.1:<port>" followed by the path. */
    juce::String address (const juce::String& path) const;

    bool isListening() const noexcept     { return port > 0; }

private:
    void run() override;
    void answer (juce::StreamingSocket&);

    std::map<juce::String, juce::String> pages;
    Handler handler;
    juce::StreamingSocket listener;
    juce::OwnedArray<juce::StreamingSocket> hanging;
    int port = 0;
};
}
