// Stand-ins for the roll and the restore until they are written: each does nothing yet.

#include "engine/TeskProcessor.h"

void TeskProcessor::requestRandomPlugin (int) {}
void TeskProcessor::applyPendingState() {}
void TeskProcessor::startNextRestore() {}
