// Records packed for the journey between ranks: a vector's elements in as few
// bytes each as every rank's elements need (1 to 3 bytes for elements of 0 to
// 2^24 - 1, else the 4 bytes of the int), then bytes the caller adds (a
// frequency, a partition).
#pragma once

#include <cstdint>

#include "cb/codebook.h"

struct PackedLayout {
  int Elements;     // per vector
  int Width;        // bytes per element, 1 to 4
  int ExtraBytes;   // the caller's, after the elements
  int RecordBytes;  // Elements x Width + ExtraBytes, at least 1
};

// The bytes per element (1 to 4) that hold every element of the set.
int ElementWidthOf(const Codebook& set);

// The layout of vectors of `elements` elements with extrabytes of the
// caller's: the largest of every rank's width (collective).
PackedLayout PackedLayoutOverRanks(int width, int elements, int extrabytes);
// The same for the share's vectors and its own width.
PackedLayout PackedLayoutOverRanks(const Codebook& share, int extrabytes);

// The vector's elements into out[0 .. Elements x Width), and back.
void PackElements(const int* vector, const PackedLayout& layout, unsigned char* out);
void UnpackElements(const unsigned char* in, const PackedLayout& layout, int* vector);
