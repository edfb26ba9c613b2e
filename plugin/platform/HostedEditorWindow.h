#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tesk
{
/** A native window of its own, inside the owner's window and above everything else there,
    that shows one component: the hosted plug-in editor over the page.

    The page is shown by a native window of another program embedded in the owner, so anything
    JUCE paints into the owner's own window stays hidden under it. This window is a child of
    the owner's native window, raised above its siblings whenever it is shown, moved or
    resized, and again whenever another window has been put above it (the page's program may
    start after the editor is shown, or again later); it follows the owner when the owner moves
    within its window or gets another one, and hides with it. Until the owner is on screen it only remembers where it belongs.

    The window shows the part of the content that lies inside the owner, and nothing while
    none does; it follows the content's size, also when the content resizes itself, and then
    keeps the content's position and calls `onContentResized`. The content is neither owned
    nor deleted here; it must be deleted before this window, or taken out first.

    Message thread only.
*/
class HostedEditorWindow final : public juce::Component,
                                 private juce::ComponentMovementWatcher,
                                 private juce::Timer
{
public:
    HostedEditorWindow (juce::Component& owner, juce::Component& content, std::function<void()> onContentResized);
    ~HostedEditorWindow() override;

    /** Puts the content at these bounds, given in the owner's coordinates. The content may
        keep another size; the window follows what it keeps. */
    void setContentBounds (juce::Rectangle<int> boundsInOwner);

    /** The content's bounds in the owner's coordinates. */
    juce::Rectangle<int> getContentBounds() const noexcept     { return contentBounds; }

    /** Whether the window is on screen as a child of the owner's native window. */
    bool isShownInOwnersWindow() const;

    void paint (juce::Graphics&) override;
    void childBoundsChanged (juce::Component*) override;

private:
    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void timerCallback() override;

    void followContent();
    bool shouldShow() const;
    void attachToOwnersWindow();
    void leaveDesktop();
    void raise();

    juce::Component& owner;
    juce::Component::SafePointer<juce::Component> content;
    std::function<void()> onContentResized;
    juce::Rectangle<int> contentBounds;
    void* ownersWindow = nullptr;
    bool following = false;
    bool contentInside = true;      // some of the content lies inside the owner

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedEditorWindow)
};
}
