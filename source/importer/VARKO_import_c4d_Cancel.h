// Cancel and progress checks of long loops.
#pragma once

#include "c4d.h"

// True when the user pressed Escape and then confirmed that the import stops.
Bool CheckCancel();
// Sets the status bar to position / total as a whole percentage.
void SetProgress(Int32 position, Int32 total);
