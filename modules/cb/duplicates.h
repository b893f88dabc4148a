// Counting duplicate vectors: the count of DuplicatesInCodebook (codebook.h),
// CodebookSize minus the number of distinct vectors, where two vectors are
// equal when all their elements are (frequencies and names play no part).
//
// The count hashes every vector once to split the set into parts by the top
// bits of the hash, then counts each part in an open-addressed table of the
// low 32 bits (a table per thread, in the caches); a candidate of equal bits
// is confirmed by comparing the elements, so the hash decides only the speed,
// never the count. The parts are counted on all cores and their integer
// counts added, so the result is the same for any number of threads. A part
// whose probes grow far beyond its size, or with more distinct vectors than a
// table holds (vectors made to collide), is counted by sorting instead, so no
// input costs more than O(n log n). Memory beyond the set: 8 bytes per vector
// and 256 KB per thread.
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
