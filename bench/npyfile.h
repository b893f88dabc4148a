// Raw copies of the benchmark sets as .npy files (format version 1.0), the form
// numpy.load reads without any reader of the tool's own format: a fixed header
// naming the element type and the shape, then the elements in C order,
// little-endian. Written whole or not at all.
#pragma once

#include "cb/codebook.h"

// How the elements of a set are stored in the raw copy.
enum class NpyElements {
  Bytes,  // unsigned 8-bit, the element itself (0..255)
  Bits,   // unsigned 8-bit, 0 or 1 for the binary elements 0 and 1000000
  Ints,   // signed 32-bit, the element itself
};

// Writes the set's vectors as a CodebookSize x VectorSize array; an element
// that does not fit the chosen type ends the process with a message.
void WriteElementsNpy(const char* path, const Codebook& set, NpyElements type);
// Writes the set's frequencies as a signed 32-bit array of CodebookSize.
void WriteFrequenciesNpy(const char* path, const Codebook& set);
