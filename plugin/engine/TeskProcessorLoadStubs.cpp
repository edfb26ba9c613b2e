// Stand-ins for the restore until it is written: each does nothing yet.

#include "engine/TeskProcessor.h"

void TeskProcessor::applyPendingState() {}
void TeskProcessor::startNextRestore() {}
