#pragma once

namespace tesk::test
{
/** A host's own top-level window, made on an X connection of the host's own, for a component
    to be put into as a host puts a plug-in's editor. Needs an X display; make it before the
    framework opens its own, which looks up the window manager's atoms this makes. */
class HostWindow
{
public:
    HostWindow();
    ~HostWindow();

    bool isOpen() const noexcept            { return window != 0; }

    /** The window, as Component::addToDesktop takes a native parent. */
    void* nativeHandle() const noexcept     { return reinterpret_cast<void*> (window); }

    /** Closes the window, and with it every window inside it, and waits for the server. */
    void destroy();

private:
    void* display = nullptr;
    unsigned long window = 0;

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;
};
}
