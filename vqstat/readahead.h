// The codebook of a streamed run read before the training set's records, so
// that a single pass over the training set can compute the figures, with
// every message of its reading held back and printed later, where a run
// reads the codebook: after the training set's messages. A reading that
// fails is undone without a trace (no message, no block), and the run reads
// the codebook again in its place, to report the failure there.
#pragma once

#include "cb/codebook.h"

// Reads the named codebook into codebook with its messages held; false (the
// record empty) when the reading ended the process or held more text than
// it can keep.
bool ReadCodebookAhead(const char* name, Codebook& codebook);
// Prints the messages held by the last ReadCodebookAhead that succeeded.
void PrintHeldMessages();
