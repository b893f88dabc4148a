// Counting duplicate vectors: the count of DuplicatesInCodebook (codebook.h),
// CodebookSize minus the number of distinct vectors, where two vectors are
// equal when all their elements are (frequencies and names play no part).
//
// The count hashes every vector into an open-addressed table; a candidate of
// equal hash is confirmed by comparing the elements, so the hash decides only
// the speed, never the count. The vectors are split by hash into parts that
// are counted on all cores and whose integer counts are added, so the result
// is the same for any number of threads. A part whose probes grow far beyond
// its size (vectors made to collide) is counted by sorting instead, so no input
// costs more than O(n log n).
#pragma once

#include <cstdint>

#include "cb/codebook.h"

// A hash of the n elements of a vector.
using VectorHash = std::uint64_t (*)(const int* vector, int n);

// The 64-bit hash that DuplicatesInCodebook uses.
std::uint64_t HashVector(const int* vector, int n);

// DuplicatesInCodebook with the given hash: any function gives the same count,
// a poor one only more comparisons (the tests force collisions this way).
int CountDuplicates(const Codebook& set, VectorHash hash);

// The plain definition, quadratic: the vectors i that have an equal vector
// later in the set. The reference of the tests.
int DuplicatesInCodebookPairwise(const Codebook& set);
