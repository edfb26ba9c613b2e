#pragma once

/** Implemented by the editor: before the engine deletes a slot's plug-in it asks the editor
    to drop whatever editor component it holds for that plug-in. Called on the message thread. */
class HostedEditorOwner
{
public:
    virtual ~HostedEditorOwner() = default;

    /** On return no editor component of that slot's plug-in may be held any more. */
    virtual void releaseHostedEditorFor (int slotId) = 0;
};
