/*
 * Turns vectors of ints into byte records of one fixed length and back. The ranks first agree on a
 * layout, taking the largest width any of them needs, and then pack and unpack with it, so that a
 * record packed on one rank can be read on another.
 */
#include "vqstat-mpi/packing.h"

#include <algorithm>

#include "memctrl/parallel.h"
#include "vqstat-mpi/transport/transport.h"

namespace {

// The bytes one element needs: 1 to 3 for 0 .. 2^24 - 1, else 4.
int WidthOf(int element) {
  const auto value = static_cast<std::uint32_t>(element);
  // Unpacking fills missing high bytes with zeros, so a negative element needs all 4 bytes to keep
  // its sign.
  if (element < 0 || value >= (1u << 24)) return 4;
  return value < (1u << 8) ? 1 : (value < (1u << 16) ? 2 : 3);
}

}  // namespace

// An empty set gives 1, the least width.
int ElementWidthOf(const Codebook& set) {
  const int n = VectorSize(set);
  int width = 1;
#pragma omp parallel for reduction(max : width) num_threads(ThreadsFor(set.CodebookSize, n))
  for (int i = 0; i < set.CodebookSize; ++i) {
    const int* vector = Vector(set, i);
    for (int k = 0; k < n; ++k) width = std::max(width, WidthOf(vector[k]));
  }
  return width;
}

PackedLayout PackedLayoutOverRanks(int width, int elements, int extrabytes) {
  PackedLayout layout{};
  layout.Elements = elements;
  // Every rank must make this call, even with an empty share; widths of 1 and 3 give 3 on both
  // ranks.
  layout.Width = static_cast<int>(LargestWord(width));
  layout.ExtraBytes = extrabytes;
  // For example, 16 elements of 2 bytes and 4 extra bytes make 36; the minimum of 1 keeps the
  // record size from being 0.
  layout.RecordBytes = std::max(1, layout.Elements * layout.Width + extrabytes);
  return layout;
}

PackedLayout PackedLayoutOverRanks(const Codebook& share, int extrabytes) {
  return PackedLayoutOverRanks(ElementWidthOf(share), VectorSize(share), extrabytes);
}

// Writes the low byte first: 300 at width 2 becomes 44, 1. The extra bytes are left to the caller.
void PackElements(const int* vector, const PackedLayout& layout, unsigned char* out) {
  const int width = layout.Width;
  for (int k = 0; k < layout.Elements; ++k) {
    const auto value = static_cast<std::uint32_t>(vector[k]);
    for (int b = 0; b < width; ++b)
      out[k * width + b] = static_cast<unsigned char>(value >> (8 * b));
  }
}

// Reverses PackElements with the same layout: 44 + 1 x 256 = 300. At width 4 the cast brings back
// negative elements.
void UnpackElements(const unsigned char* in, const PackedLayout& layout, int* vector) {
  const int width = layout.Width;
  for (int k = 0; k < layout.Elements; ++k) {
    std::uint32_t value = 0;
    for (int b = 0; b < width; ++b)
      value |= static_cast<std::uint32_t>(in[k * width + b]) << (8 * b);
    vector[k] = static_cast<int>(value);
  }
}
