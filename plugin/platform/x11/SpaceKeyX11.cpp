// The space key for a host on X11: the host's windows are this process's top-level windows,
// and the key reaches the chosen one as a synthetic press and release.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/SpaceKeyToHost.h"
#include "platform/x11/ScopedXErrorTrap.h"

#include <optional>
#include <unistd.h>

namespace tesk::platform
{
namespace
{
    using juce::XWindowSystemUtilities::GetXProperty;

    // X.h's event types; JUCE takes the name KeyPress back for its own class.
    constexpr int keyPressEvent = 2, keyReleaseEvent = 3;

    // Bundles one display connection, its root window and the atoms this file reads, so every
    // helper below queries the same connection. It is built for each key post while the X lock and
    // the error trap are held.
    struct X11
    {
        ::Display* display;
        ::Window root;
        // These are interned once, in the constructor. With only-if-exists False, each name gets
        // an atom even where no window manager uses it, so a lookup then finds no property rather
        // than failing.
        Atom wmState, clientList, activeWindow, pid, netWmName, utf8String, transientFor;

        explicit X11 (::Display* d)
            : display (d),
              root (juce::X11Symbols::getInstance()->xDefaultRootWindow (d)),
              wmState      (atom ("WM_STATE")),
              clientList   (atom ("_NET_CLIENT_LIST")),
              activeWindow (atom ("_NET_ACTIVE_WINDOW")),
              pid          (atom ("_NET_WM_PID")),
              netWmName    (atom ("_NET_WM_NAME")),
              utf8String   (atom ("UTF8_STRING")),
              transientFor (atom ("WM_TRANSIENT_FOR"))
        {
        }

        Atom atom (const char* name) const
        {
            return juce::X11Symbols::getInstance()->xInternAtom (display, name, False);
        }

        bool hasProperty (::Window w, Atom property) const
        {
            // Only one item of any type is asked for, which is enough to tell whether the property
            // exists. A missing property comes back with the actual type None, so this returns
            // false.
            GetXProperty p (display, w, property, 0, 1, false, AnyPropertyType);
            return p.success && p.actualType != None;
        }

        /** The windows a 32-bit window list property holds. */
        std::vector<::Window> windowList (::Window w, Atom property, Atom type) const
        {
            // Xlib hands format-32 property data to the client as an array of C long, which is why
            // the items are read as unsigned long rather than as 32-bit values.
            GetXProperty p (display, w, property, 0, 65536, false, type);
            std::vector<::Window> out;

            // A property of another format, or one that could not be read, yields an empty list
            // rather than bytes read the wrong way.
            if (p.success && p.actualFormat == 32 && p.data != nullptr)
                for (unsigned long i = 0; i < p.numItems; ++i)
                    out.push_back ((::Window) reinterpret_cast<const unsigned long*> (p.data)[i]);

            return out;
        }

        std::optional<unsigned long> cardinal (::Window w, Atom property) const
        {
            GetXProperty p (display, w, property, 0, 1, false, XA_CARDINAL);

            // The property must be format 32 with at least one item. Otherwise the result is
            // empty, and an empty result never equals the process id compared against it below.
            if (p.success && p.actualFormat == 32 && p.numItems >= 1 && p.data != nullptr)
                return *reinterpret_cast<const unsigned long*> (p.data);

            return {};
        }

        int titleLength (::Window w) const
        {
            // The UTF-8 _NET_WM_NAME is tried first, then WM_NAME of any type. The first one that
            // comes back in 8-bit format decides, even when it is empty. The length counts decoded
            // characters, so "Café" gives 4, not its 5 bytes.
            for (auto [property, type] : { std::pair<Atom, Atom> { netWmName, utf8String }, { XA_WM_NAME, AnyPropertyType } })
            {
                GetXProperty p (display, w, property, 0, 4096, false, type);

                if (p.success && p.actualFormat == 8 && p.data != nullptr)
                    return juce::String::fromUTF8 (reinterpret_cast<const char*> (p.data), (int) p.numItems).length();
            }

            return 0;
        }

        std::vector<::Window> children (::Window w, ::Window* parent = nullptr) const
        {
            ::Window rootReturn = 0, parentReturn = 0, *list = nullptr;
            unsigned int count = 0;
            std::vector<::Window> out;

            // xQueryTree returns zero when the query fails, for example for a window that is
            // already gone. The list then stays empty and `parent` stays untouched. Any list Xlib
            // did return is freed below either way.
            if (juce::X11Symbols::getInstance()->xQueryTree (display, w, &rootReturn, &parentReturn, &list, &count) != 0)
            {
                out.assign (list, list + count);

                if (parent != nullptr)
                    *parent = parentReturn;
            }

            if (list != nullptr)
                juce::X11Symbols::getInstance()->xFree (list);

            return out;
        }

        /** The application window a top-level window stands for: itself, or the client a
            window manager's frame holds. */
        ::Window clientOf (::Window topLevel) const
        {
            // Only direct children of a frame are searched. When neither the window nor any child
            // carries WM_STATE, the window itself is returned.
            if (hasProperty (topLevel, wmState))
                return topLevel;

            for (auto child : children (topLevel))
                if (hasProperty (child, wmState))
                    return child;

            return topLevel;
        }

        /** The top-level application window that holds `w`: the outermost of its ancestors the
            window manager manages, or else the one just below the root. */
        ::Window topLevelOf (::Window w) const
        {
            ::Window managed = 0, belowRoot = w;

            // Walks up the parents until the root is reached. A failed query leaves the parent at
            // 0, which also ends the walk. For a client C with WM_STATE inside a frame F under the
            // root, managed ends as C and belowRoot as F, so C is returned; without WM_STATE, F is
            // returned.
            for (auto current = w; current != 0 && current != root;)
            {
                if (hasProperty (current, wmState))
                    managed = current;

                belowRoot = current;
                ::Window parent = 0;
                children (current, &parent);
                current = parent;
            }

            return managed != 0 ? managed : belowRoot;
        }

        /** This process's top-level windows, in the order the window manager (or, without one,
            the server's stacking order) lists them. */
        std::vector<AppWindow> windowsOfThisProcess() const
        {
            // _NET_CLIENT_LIST is set by a window manager that follows the extended window manager
            // hints. Without it, the root's children in stacking order are mapped through
            // clientOf.
            auto topLevels = windowList (root, clientList, XA_WINDOW);

            if (topLevels.empty())
                for (auto w : children (root))
                    topLevels.push_back (clientOf (w));

            const auto self = (unsigned long) ::getpid();
            std::vector<AppWindow> out;

            for (auto w : topLevels)
            {
                // Windows whose _NET_WM_PID is absent or differs from this process are skipped;
                // this is what makes a window count as ours.
                if (cardinal (w, pid) != self)
                    continue;

                XWindowAttributes attributes;

                // Zero means the attributes could not be read, for a window that vanished
                // meanwhile; such a window is left out.
                if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, w, &attributes) == 0)
                    continue;

                AppWindow a;
                a.id = w;
                a.visible = attributes.map_state == IsViewable;
                // Set when WM_TRANSIENT_FOR names at least one window, as it does for a dialog
                // standing over another window.
                a.hasParent = ! windowList (w, transientFor, XA_WINDOW).empty();
                a.titleLength = titleLength (w);
                a.width = attributes.width;
                a.height = attributes.height;
                out.push_back (a);
            }

            return out;
        }

        /** The window manager's active window when it is one of ours. */
        ::Window mainWindow (const std::vector<AppWindow>& ours) const
        {
            // Only the first window the property lists is compared. The result is 0 when there is
            // no active window, no window manager, or when the active window belongs to another
            // process.
            const auto active = windowList (root, activeWindow, XA_WINDOW);

            if (! active.empty())
                for (auto& w : ours)
                    if (w.id == active.front())
                        return w.id;

            return 0;
        }

        bool isViewable (::Window w) const
        {
            XWindowAttributes attributes;
            return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, w, &attributes) != 0
                && attributes.map_state == IsViewable;
        }

        bool postKey (::Window target, int type, unsigned int keycode) const
        {
            // The event is zero-initialised, so every field not set below is zero. send_event
            // marks it as synthetic, and a state of 0 means no modifier keys are held.
            XEvent event {};
            event.xkey.type = type;
            event.xkey.send_event = True;
            event.xkey.display = display;
            event.xkey.window = target;
            event.xkey.root = root;
            event.xkey.subwindow = None;
            event.xkey.time = CurrentTime;
            event.xkey.state = 0;
            event.xkey.keycode = keycode;
            event.xkey.same_screen = True;

            // The event goes only to clients selecting the mask that matches its type, without
            // propagation. A failure in delivery arrives later as an X error, which the caller's
            // trap counts.
            const long mask = type == keyPressEvent ? KeyPressMask : KeyReleaseMask;
            return juce::X11Symbols::getInstance()->xSendEvent (display, target, False, mask, &event) != 0;
        }
    };
}
}

// Returns true only when both the press and the release were sent and no X error was counted over
// them. `nativeView` carries the editor's X window id as a pointer.
bool teskPostSpaceToHost (void* nativeView)
{
    using namespace tesk::platform;

    // The instance is not created here, so no X connection is opened just for this call. Without
    // one, the function returns false.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    // The trap is declared after the lock, so it is destroyed first; its wait for the server's
    // replies therefore still runs under the X lock.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    ScopedXErrorTrap trap;
    const X11 x (display);

    // 0 when there is no editor view; otherwise the editor's window is resolved to the top-level
    // window that holds it.
    const auto editorWindow = nativeView != nullptr ? x.topLevelOf ((::Window) reinterpret_cast<juce::pointer_sized_uint> (nativeView)) : 0;
    const auto windows = x.windowsOfThisProcess();
    const auto target = chooseSpaceKeyTarget (x.mainWindow (windows), editorWindow, windows);

    // A target of 0 means no window was chosen.
    if (target == 0)
        return false;

    // The page keeps the focus no longer: the key and the ones after it go to the host.
    if (x.isViewable (target))
        juce::X11Symbols::getInstance()->xSetInputFocus (display, target, RevertToParent, CurrentTime);

    // A keycode of 0 means the current keyboard map has no key for the space keysym.
    const auto keycode = juce::X11Symbols::getInstance()->xKeysymToKeycode (display, XK_space);

    if (keycode == 0)
        return false;

    // A window that closed while it was chosen fails here: nothing counts as posted then.
    const auto errorsBefore = trap.countErrors();
    // The release is only sent after a press was sent, so the host never receives a release
    // without its press.
    const auto pressed = x.postKey (target, keyPressEvent, keycode);
    const auto released = pressed && x.postKey (target, keyReleaseEvent, keycode);
    // Counting before the press first collects the errors of the lookups above, so only the errors
    // of the two sends make the counts differ.
    return pressed && released && trap.countErrors() == errorsBefore;
}
