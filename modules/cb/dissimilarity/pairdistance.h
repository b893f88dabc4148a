// Squared Euclidean distances between the vectors of one set of small
// non-negative elements, in SIMD. The set is packed in blocks of
// kBlockVectors vectors: for element pair k (elements 2k and 2k+1) a block holds
// one 32-bit word per vector, element 2k in its low and element 2k+1 in its
// high 16 bits; an odd vector size is padded with a 0 element, unused vectors
// of the last block are all 0. Elements lie in 0..32767 and every squared
// distance must be below 2^32.
#pragma once

#include <cstdint>

constexpr int kBlockVectors = 16;

// Words of one block of vectors with the given number of element pairs.
inline std::int64_t PackedBlockWords(int pairs) {
  return static_cast<std::int64_t>(pairs) * kBlockVectors;
}

// Word k of vector v of a packed set.
inline std::uint32_t PackedWord(const std::uint32_t* packed, int pairs, int v, int k) {
  return packed[(v / kBlockVectors) * PackedBlockWords(pairs) +
                static_cast<std::int64_t>(k) * kBlockVectors + v % kBlockVectors];
}

// For r in 0..count-1 and every lane: out[r x kBlockVectors + lane] = squared
// distance between vector first + r and vector block x kBlockVectors + lane of
// the packed set. Lanes of padding vectors give the distance to a zero vector.
void BlockSquaredDistances(const std::uint32_t* packed, int pairs, int block, int first, int count,
                           std::uint32_t* out);

// The plain loop that the SIMD versions must equal.
void BlockSquaredDistancesReference(const std::uint32_t* packed, int pairs, int block, int first,
                                    int count, std::uint32_t* out);
