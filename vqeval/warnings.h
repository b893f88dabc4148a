// The warnings of a run: each is kept for the results ("warnings" of the JSON
// output) and, unless quiet, shown on standard error as it comes
// ("vqeval: warning: <file>: <text>"). A module's own "WARNING: " prefix is
// dropped; the file it is about leads the text.
#pragma once

#include "readers/counted.h"

// Installs the warning handler of the readers' failure path.
void GatherWarnings(bool quiet);
const Buffer<Text>& GatheredWarnings();
// Releases the warnings kept (before the memory check at the end).
void ReleaseWarnings();
