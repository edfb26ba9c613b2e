// Slot edits and structural changes (message thread).

#include "engine/TeskProcessor.h"

void TeskProcessor::ensureInitialSlot()
{
}
