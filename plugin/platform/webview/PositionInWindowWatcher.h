#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tesk::webview
{
/** Calls back whenever a component's place in its window changes, also when only one of its
    parents moved (the standalone application's banner coming or going moves the editor, not
    the web view inside it). JUCE's embedding component places its native window only when it
    itself moves or resizes, so the page's window would stay where the view used to be.

    Message thread only.
*/
class PositionInWindowWatcher final : private juce::ComponentMovementWatcher
{
public:
    PositionInWindowWatcher (juce::Component& watched, std::function<void()> onMovedIn)
        : juce::ComponentMovementWatcher (&watched), onMoved (std::move (onMovedIn))
    {
    }

private:
    void componentMovedOrResized (bool wasMoved, bool) override
    {
        if (wasMoved && onMoved != nullptr)
            onMoved();
    }

    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    std::function<void()> onMoved;
};
}
