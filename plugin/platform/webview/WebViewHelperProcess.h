#pragma once

#include "platform/webview/WebViewProtocol.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <mutex>

namespace tesk::webview
{
/** One running TeskWebView program and the pipes to it.

    Frames go out through `send` and come in on the process's own I/O thread ("Tesk web
    view"), which hands each to `onFrame` and, once the program's output has ended (it exited,
    crashed or broke the framing), calls `onEnded` exactly once. Writing never blocks the
    caller: frames wait in memory until the program reads them.

    The program is started so that it dies with this process (see the helper's main). Deleting
    this object ends it: the pipes are closed, it gets a moment to quit, then it is killed and
    reaped.
*/
class HelperProcess : private juce::Thread
{
public:
    using FrameHandler = std::function<void (protocol::Frame&&)>;
    using EndHandler = std::function<void (const juce::String& why)>;

    /** Starts the program with these arguments after its own; returns nullptr (and the reason
        in `error`) when it cannot run. Call on the message thread: the program dies with the
        thread that started it. */
    static std::unique_ptr<HelperProcess> start (const juce::File& program, const juce::StringArray& arguments,
                                                 FrameHandler onFrame, EndHandler onEnded,
                                                 juce::String& error);

    ~HelperProcess() override;

    /** Queues one encoded frame for the program. Any thread. */
    void send (std::string frame);

    int getProcessId() const noexcept       { return pid; }

private:
    HelperProcess (int pid, int toHelper, int fromHelper, int wakeFd, FrameHandler, EndHandler);

    struct Writing;

    void run() override;
    void wake();
    void endProcess();

    // The steps of run(), on the I/O thread.
    void takeNextFrame (Writing&);
    void writeSome (Writing&);
    juce::String readFrames (protocol::FrameReader&, std::vector<char>& chunk);   // why the output ended, or empty

    const int pid;
    int toHelper, fromHelper, wakeFd;
    FrameHandler onFrame;
    EndHandler onEnded;

    std::mutex outgoingLock;
    std::deque<std::string> outgoing;

    JUCE_DECLARE_NON_COPYABLE (HelperProcess)
};
}
