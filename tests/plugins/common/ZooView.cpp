/*
 * Implements an X11 editor view. attached opens a private Xlib connection and creates a child
 * window inside the host's parent; removed and the destructor close it again through closeWindow.
 * While the window is destroyed, a process-wide error handler swallows errors on that connection,
 * so a parent the host has already destroyed does not end the host. onSize accepts only the
 * current size when the view is fixed, and otherwise clamps through checkSizeConstraint and
 * resizes the live window. The reference count deletes the view when it reaches zero.
 */
#include "ZooView.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace Steinberg;

// The SDK's own list of interface ids leaves the view interfaces out.
namespace Steinberg
{
// These definitions give IPlugView::iid storage for queryInterface to compare against.
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
}

namespace zoo
{
namespace
{
    // The window lies inside the host's: when the host destroys its own first, ours is gone
    // with it, and the default handler would end the host on that error.
    Display* quietDisplay = nullptr;
    XErrorHandler hostHandler = nullptr;

    // Errors on other connections go to the previously installed handler, or are dropped when
    // there was none.
    int ignoreOurErrors (Display* d, XErrorEvent* e)
    {
        if (d == quietDisplay)
            return 0;

        return hostHandler != nullptr ? hostHandler (d, e) : 0;
    }
}

View::View (int w, int h, bool canResizeIn) : width (w), height (h), resizable (canResizeIn) {}

View::~View()
{
    closeWindow();
}

void View::closeWindow()
{
    auto* d = static_cast<Display*> (display);

    if (d == nullptr)
        return;

    // This sync delivers errors from earlier requests to the host's handler before the swap, so
    // only the destroy's errors are swallowed.
    XSync (d, False);
    quietDisplay = d;
    hostHandler = XSetErrorHandler (ignoreOurErrors);

    if (window != 0)
        XDestroyWindow (d, window);

    // Forces any error from XDestroyWindow to arrive while ignoreOurErrors is still installed.
    XSync (d, False);
    XSetErrorHandler (hostHandler);
    quietDisplay = nullptr;

    // Fields are reset so a second closeWindow returns at once.
    XCloseDisplay (d);
    display = nullptr;
    window = 0;
}

tresult PLUGIN_API View::queryInterface (const TUID queried, void** obj)
{
    if (FUnknownPrivate::iidEqual (queried, IPlugView::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
    {
        addRef();
        *obj = static_cast<IPlugView*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API View::addRef()  { return ++refCount; }

uint32 PLUGIN_API View::release()
{
    const auto left = --refCount;

    // The count starts at one for the creator, so the view deletes itself when the last reference
    // goes.
    if (left == 0)
        delete this;

    return left;
}

tresult PLUGIN_API View::isPlatformTypeSupported (FIDString type)
{
    return type != nullptr && std::strcmp (type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API View::attached (void* parent, FIDString type)
{
    if (parent == nullptr || isPlatformTypeSupported (type) != kResultTrue)
        return kResultFalse;

    isAttached = true;
    // Closing first means a repeated attached call replaces the earlier window rather than leaving
    // it open.
    closeWindow();

    // If no display can be opened, attached still reports success, with no window shown.
    if (auto* d = XOpenDisplay (nullptr))
    {
        display = d;
        // The parent pointer carries the host's X window id; border width and border pixel are
        // zero, and the background is colour.
        window = XCreateSimpleWindow (d, (Window) reinterpret_cast<std::uintptr_t> (parent), 0, 0,
                                      (unsigned int) width, (unsigned int) height, 0, 0, colour);
        XMapWindow (d, window);
        XFlush (d);
    }

    return kResultOk;
}

tresult PLUGIN_API View::removed()
{
    isAttached = false;
    closeWindow();
    return kResultOk;
}

tresult PLUGIN_API View::getSize (ViewRect* size)
{
    if (size == nullptr)
        return kInvalidArgument;

    *size = ViewRect (0, 0, width, height);
    return kResultOk;
}

tresult PLUGIN_API View::onSize (ViewRect* newSize)
{
    if (newSize == nullptr)
        return kInvalidArgument;

    if (! resizable)
        return newSize->getWidth() == width && newSize->getHeight() == height ? kResultOk : kResultFalse;

    ViewRect r = *newSize;
    checkSizeConstraint (&r);
    width = r.getWidth();
    height = r.getHeight();

    // The new size is stored even without a window, and the next attached uses it.
    if (window != 0)
    {
        XResizeWindow (static_cast<Display*> (display), window, (unsigned int) width, (unsigned int) height);
        XFlush (static_cast<Display*> (display));
    }

    return kResultOk;
}

tresult PLUGIN_API View::setFrame (IPlugFrame*)  { return kResultOk; }

tresult PLUGIN_API View::canResize()              { return resizable ? kResultTrue : kResultFalse; }

tresult PLUGIN_API View::checkSizeConstraint (ViewRect* rect)
{
    if (rect == nullptr)
        return kInvalidArgument;

    if (! resizable)
    {
        *rect = ViewRect (rect->left, rect->top, rect->left + width, rect->top + height);
        return kResultOk;
    }

    // For example a 50 × 5000 request becomes 100 × 4000 with the same left and top.
    rect->right  = rect->left + std::clamp (rect->getWidth(), minimumSize, maximumSize);
    rect->bottom = rect->top  + std::clamp (rect->getHeight(), minimumSize, maximumSize);
    return kResultOk;
}
}
