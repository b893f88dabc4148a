// File type recognition: the kind of a file comes from the beginning of its
// first line; a name without extension is completed with "ts", "cb" or "pa" in
// the caller's priority order (digits 1, 2, 3).
#pragma once

#include <cstddef>

// 2 for "VQ CODEBOOK", 1 for "VQ TRAINING SET", 3 for "VQ PARTITIONING" at the
// start of the text, else 0.
int RecognizeVersionstr(const char* text);
// The FileType of the file found (0: none); on success name holds the name under
// which it was found. capacity is the size of the name buffer, terminator included.
// A candidate name that exists but cannot be opened or read (a folder, a file
// without read permission) ends the process with
//   "ERROR: Cannot read the file: %s: %s\n"   (the name, strerror of the cause)
// instead of being passed over for the next candidate.
int DetermineCBFileTypeConsideringOrder(char* name, int order, std::size_t capacity);
