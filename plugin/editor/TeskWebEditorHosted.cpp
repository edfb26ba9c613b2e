// The expanded slot's own plug-in editor, shown over the page.

#include "editor/TeskWebEditor.h"

#include "core/Log.h"
#include "editor/HostedEditorRules.h"
#include "platform/x11/ScopedXErrorTrap.h"

using namespace tesk::editor;

// Keeps one hosted plug-in editor in step with the chain. syncHostedEditor asks
// hostedEditorStepFor whether to keep, attach or detach. attachHostedEditor builds the plug-in's
// own editor or a generic one and wraps it in a HostedEditorWindow. The page's rectangle and
// height limit then place and fit it. The slot id, serial and recorded size describe the current
// editor and are zeroed whenever it is deleted.
void TeskWebEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    syncHostedEditor();
}

void TeskWebEditor::syncHostedEditor()
{
    TESK_ASSERT_MESSAGE_THREAD;

    const auto step = hostedEditorStepFor (processor.getTeskView(), hostedSlotId, hostedSerial, hostedEditor != nullptr);

    switch (step.kind)
    {
        case HostedEditorStep::Kind::keep:   break;
        case HostedEditorStep::Kind::attach: attachHostedEditor (step.slotId, step.serial); break;
        case HostedEditorStep::Kind::detach: detachHostedEditor(); break;
    }
}

void TeskWebEditor::attachHostedEditor (int slotId, juce::uint64 serial)
{
    // The page's rectangle stays: the new editor goes where the old one was meant to be.
    deleteHostedEditor();

    auto* plugin = processor.getPluginForEditor (slotId);

    if (plugin == nullptr)
        return;

    const auto ownEditor = plugin->hasEditor();
    teskLog ("editor: create begin slot " + juce::String (slotId) + " \"" + plugin->getName()
             + "\" (hasEditor=" + (ownEditor ? "1" : "0") + ")");

    // Nothing else opens a hosted plug-in's editor, so this one is always made here and ours.
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    if (ownEditor)
        editor.reset (plugin->createEditorIfNeeded());

    // A plug-in without its own editor, or one whose createEditorIfNeeded gives none, gets the
    // generic parameter editor, so attaching always goes on from here with some editor.
    if (editor == nullptr)
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (*plugin);

    teskLog ("editor: create ok slot " + juce::String (slotId) + " " + juce::String (editor->getWidth())
             + "x" + juce::String (editor->getHeight()));

    const auto size = sizeForNewEditor (editor->getWidth(), editor->getHeight());

    // setSize is called only when the size differs, so an editor already at the wanted size sees
    // no resize.
    if (size.getWidth() != editor->getWidth() || size.getHeight() != editor->getHeight())
        editor->setSize (size.getWidth(), size.getHeight());

    hostedEditor = std::move (editor);
    hostedWindow = std::make_unique<tesk::HostedEditorWindow> (*this, *hostedEditor, [this]
    {
        // The window reports the hosted editor's size changes through this callback, and
        // childBoundsChanged records them for the next placement.
        childBoundsChanged (hostedEditor.get());
    });

    hostedSlotId = slotId;
    hostedSerial = serial;
    hostedWidth = hostedEditor->getWidth();
    hostedHeight = hostedEditor->getHeight();

    // Without a non-empty page rectangle nothing is placed; layOutHostedEditorTo places the editor
    // once the page reports one.
    if (slotArea.getWidth() > 0 && slotArea.getHeight() > 0)
        placeHostedEditor();
}

void TeskWebEditor::detachHostedEditor()
{
    deleteHostedEditor();
    // Unlike attach, detaching also forgets the page's rectangle, so a later editor waits for a
    // new one.
    slotArea = {};
}

void TeskWebEditor::deleteHostedEditor()
{
    {
        // A host may have destroyed our window, and the hosted editor's inside it, already.
        const tesk::platform::ScopedXErrorTrap trap;
        // The editor is deleted before the window that shows it.
        hostedEditor.reset();
        hostedWindow.reset();
    }

    // With the ids zeroed, releaseHostedEditorFor matches no slot until another editor is
    // attached.
    hostedSlotId = 0;
    hostedSerial = 0;
    hostedWidth = hostedHeight = 0;
}

void TeskWebEditor::releaseHostedEditorFor (int slotId)
{
    if (hostedEditor != nullptr && slotId == hostedSlotId)
        detachHostedEditor();
}

//==============================================================================
void TeskWebEditor::placeHostedEditor()
{
    if (hostedWindow != nullptr)
        hostedWindow->setContentBounds (hostedEditorBounds (slotArea, hostedWidth, hostedHeight));
}

void TeskWebEditor::layOutHostedEditorTo (juce::Rectangle<int> area)
{
    slotArea = area;
    placeHostedEditor();
}

void TeskWebEditor::fitHostedEditorTo (int maxHeight)
{
    if (hostedEditor == nullptr)
        return;

    const auto fitted = fittedEditorSize (maxHeight, hostedEditor->isResizable(),
                                          hostedEditor->getWidth(), hostedEditor->getHeight());

    if (! fitted.has_value())
        return;

    // Only the size changes; the window keeps its position. The editor may not take the asked
    // size, so its actual size is read back below.
    hostedWindow->setContentBounds (hostedWindow->getContentBounds().withSize (fitted->getWidth(), fitted->getHeight()));

    if (hostedEditor->getWidth() != hostedWidth || hostedEditor->getHeight() != hostedHeight)
    {
        hostedWidth = hostedEditor->getWidth();
        hostedHeight = hostedEditor->getHeight();
        teskLog ("editor: slot " + juce::String (hostedSlotId) + " asked to fit " + juce::String (fitted->getHeight())
                 + "px, became " + juce::String (hostedWidth) + "x" + juce::String (hostedHeight));
    }
}

void TeskWebEditor::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || child != hostedEditor.get())
        return;

    // Zero sizes are ignored, so an editor that collapses for a moment keeps its last recorded
    // size for placement.
    if (child->getWidth() > 0 && child->getHeight() > 0
         && (child->getWidth() != hostedWidth || child->getHeight() != hostedHeight))
    {
        hostedWidth = child->getWidth();
        hostedHeight = child->getHeight();
    }
}

juce::Rectangle<int> TeskWebEditor::getHostedEditorBounds() const
{
    return hostedWindow != nullptr ? hostedWindow->getContentBounds() : juce::Rectangle<int>();
}
