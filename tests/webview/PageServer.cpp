/*
 * Serves HTTP on loopback from a thread of its own, one connection at a time. The constructor
 * binds a free port and starts the thread only if binding worked. run() accepts each connection
 * and hands it to answer(), which reads the request head, picks a fixed page, the handler's body
 * or a 404, writes the response and closes. Connections left open, as for "/hang", are kept in
 * hanging until the server is destroyed.
 */
#include "PageServer.h"

namespace tesk::test
{
PageServer::PageServer (std::map<juce::String, juce::String> pagesByPath, Handler other)
    : juce::Thread ("page server"), pages (std::move (pagesByPath)), handler (std::move (other))
{
    // Port 0 lets the system pick a free port; on failure port stays 0 and no thread runs.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

PageServer::~PageServer()
{
    signalThreadShouldExit();
    // Closing the listener ends run()'s wait for a connection, so stopThread need not wait out its
    // timeout.
    listener.close();
    stopThread (5000);
}

juce::String PageServer::address (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

void PageServer::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection == nullptr)
            break;

        answer (*connection);

        if (connection->isConnected() && connection->getRawSocketHandle() >= 0)
            hanging.add (connection.release());
    }
}

void PageServer::answer (juce::StreamingSocket& socket)
{
    juce::MemoryBlock request;
    char chunk[4096];

    while (! request.toString().contains ("\r\n\r\n"))
    {
        if (socket.waitUntilReady (true, 5000) != 1)
            return;

        const auto n = socket.read (chunk, sizeof (chunk), false);

        if (n <= 0)
            return;

        request.append (chunk, (size_t) n);
    }

    // From a request line such as "GET /a.js?x=1 HTTP/1.1", target is "/a.js?x=1" and path is
    // "/a.js".
    const auto target = request.toString().upToFirstOccurrenceOf ("\r\n", false, false)
                            .fromFirstOccurrenceOf (" ", false, false)
                            .upToFirstOccurrenceOf (" ", false, false);
    const auto path = target.upToFirstOccurrenceOf ("?", false, false);

    if (path == "/hang")
        return;     // the caller keeps the connection open and silent

    std::optional<juce::String> body;

    if (const auto found = pages.find (path); found != pages.end())
        body = found->second;
    else if (handler != nullptr)
        body = handler (target);

    const auto type = path.endsWith (".js") ? "text/javascript" : path.endsWith (".css") ? "text/css" : "text/html";
    const auto text = body.value_or ("not here");
    // Content-Length counts the body's UTF-8 bytes, not its characters.
    const juce::String head = juce::String ("HTTP/1.1 ") + (body.has_value() ? "200 OK" : "404 Not Found") + "\r\n"
                              "Content-Type: " + type + "; charset=utf-8\r\n"
                              "Content-Length: " + juce::String (text.getNumBytesAsUTF8()) + "\r\n"
                              "Cache-Control: no-store\r\n"
                              + (path.startsWith ("/drive") ? "Access-Control-Allow-Origin: *\r\n" : "")  // a driver in a page of another origin
                              + "Connection: close\r\n\r\n";
    const auto response = head + text;
    socket.write (response.toRawUTF8(), (int) response.getNumBytesAsUTF8());
    socket.close();
}
}
