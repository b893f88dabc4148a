/*
 * Picks a vector's bucket from the top bits of its hash.
 */
#include "cb/shares/shareduplicates.h"

#include <cassert>
#include <cstdint>

#include "cb/duplicates.h"

int DuplicateBucket(const int* vector, int n, int bits) {
  assert(bits >= 0 && bits <= 30);
  // The shift below would be by 64 here, which is undefined for a 64-bit value.
  if (bits == 0) return 0;
  return static_cast<int>(HashVector(vector, n) >> (64 - bits));
}
