#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/HostedEditorWindow.h"
#include "platform/x11/ScopedXErrorTrap.h"

namespace tesk
{
HostedEditorWindow::HostedEditorWindow (juce::Component& ownerIn, juce::Component& contentIn,
                                        std::function<void()> onResized)
    : juce::ComponentMovementWatcher (&ownerIn),
      owner (ownerIn),
      content (&contentIn),
      contentBounds (contentIn.getLocalBounds())
{
    setOpaque (true);
    setWantsKeyboardFocus (false);

    {
        const juce::ScopedValueSetter<bool> quiet (following, true);
        addAndMakeVisible (contentIn);
        contentIn.setTopLeftPosition (0, 0);
    }

    onContentResized = std::move (onResized);
    followContent();
    attachToOwnersWindow();
}

HostedEditorWindow::~HostedEditorWindow()
{
    // The owner's window may be gone already, and ours with it: JUCE still asks about it.
    const platform::ScopedXErrorTrap trap;

    if (content != nullptr)
        removeChildComponent (content.getComponent());

    leaveDesktop();
}

//==============================================================================
void HostedEditorWindow::setContentBounds (juce::Rectangle<int> boundsInOwner)
{
    contentBounds = boundsInOwner;

    // Only a new size is news to the content's listeners; followContent places it.
    if (content != nullptr)
        content->setSize (boundsInOwner.getWidth(), boundsInOwner.getHeight());

    followContent();
}

bool HostedEditorWindow::isShownInOwnersWindow() const
{
    return isOnDesktop() && isVisible() && ownersWindow != nullptr;
}

void HostedEditorWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void HostedEditorWindow::childBoundsChanged (juce::Component* child)
{
    if (child != content.getComponent() || following)
        return;

    followContent();

    if (onContentResized != nullptr)
        onContentResized();
}

//==============================================================================
void HostedEditorWindow::followContent()
{
    const juce::ScopedValueSetter<bool> inside (following, true);

    if (content != nullptr)
        contentBounds.setSize (content->getWidth(), content->getHeight());

    // The window takes the part of the content inside the owner, the content keeping its
    // place in it: an editor scrolled partly out of the page must not cover what the owner's
    // window shows around the owner (the standalone application's title bar and banner).
    const auto shown = contentBounds.getIntersection (owner.getLocalBounds());
    contentInside = ! shown.isEmpty();

    if (content != nullptr)
        content->setTopLeftPosition (contentBounds.getPosition() - shown.getPosition());

    auto bounds = shown;

    if (auto* peer = owner.getPeer())
        bounds += peer->getComponent().getLocalPoint (&owner, juce::Point<int>());

    const auto grew = bounds.getWidth() > getWidth() || bounds.getHeight() > getHeight();
    setBounds (bounds);
    setVisible (shouldShow());

    // What the window newly takes in shows the page's old pixels until it is painted.
    if (grew)
        repaint();

    raise();
}

void HostedEditorWindow::componentMovedOrResized (bool, bool)
{
    followContent();
}

void HostedEditorWindow::componentPeerChanged()
{
    attachToOwnersWindow();
}

void HostedEditorWindow::componentVisibilityChanged()
{
    setVisible (shouldShow());
    raise();
}

bool HostedEditorWindow::shouldShow() const
{
    // A window cannot be empty: one with nothing to show is hidden.
    return owner.isShowing() && contentInside;
}

void HostedEditorWindow::attachToOwnersWindow()
{
    auto* peer = owner.getPeer();
    auto* window = peer != nullptr ? peer->getNativeHandle() : nullptr;

    if (isOnDesktop() && window == ownersWindow)
        return;

    leaveDesktop();

    if (window == nullptr)
        return;

    addToDesktop (0, window);
    ownersWindow = window;
    followContent();

    // Cheap while nothing changes: one look at the siblings' order.
    startTimer (250);
}

void HostedEditorWindow::leaveDesktop()
{
    if (! isOnDesktop())
        return;

    stopTimer();

    // The owner's window may be gone already, and ours with it.
    const platform::ScopedXErrorTrap trap;
    removeFromDesktop();
    ownersWindow = nullptr;
}

void HostedEditorWindow::timerCallback()
{
    raise();
}

void HostedEditorWindow::raise()
{
    if (! isOnDesktop() || ! isVisible())
        return;

    auto* peer = getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (peer == nullptr || display == nullptr)
        return;

    // Above the page's window, which lies among the same siblings; a host may have destroyed
    // the owner's window under us.
    auto* x11 = juce::X11Symbols::getInstance();
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const platform::ScopedXErrorTrap trap;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const auto listed = x11->xQueryTree (display, (::Window) reinterpret_cast<juce::pointer_sized_uint> (ownersWindow),
                                         &root, &parent, &children, &count) != 0;
    const auto onTop = listed && count > 0 && children[count - 1] == window;

    if (children != nullptr)
        x11->xFree (children);

    if (listed && ! onTop)
        x11->xMapRaised (display, window);
}
}
