// The training-set and codebook file format: a text header, then one binary
// record per vector. The reader accepts the current layout (version 2) and the
// older one (versions 0 and 1); the writer always writes version 2.
#pragma once

#include "cb/codebook.h"

// Fills the record, which holds no Book, from the file; any failure ends the process.
void ReadCodebook(const char* name, Codebook& record);
// Sets TotalFreq to the sum of the frequencies, then writes the file. The
// overwrite flag goes to OpenFile: 1 replaces an existing file.
void WriteCodebook(const char* name, Codebook& set, int overwrite);
// Lists the set through PrintMessage.
void PrintCodebook(const Codebook& set);
