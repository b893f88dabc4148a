// Counting duplicate vectors: the count of DuplicatesInCodebook (codebook.h),
// CodebookSize minus the number of distinct vectors, where two vectors are
// equal when all their elements are (frequencies and names play no part).
//
// Below 2^26 vectors the count fills one open-addressed table, 1.5 slots
// per vector, from all threads at once; a vector meeting a slot of equal hash bits compares its
// elements with that slot's vector, so the hash decides only the speed, never
// the count. Should the probes grow far beyond the set's size (a hash that
// clusters), the count by parts decides instead, as it does for larger sets
// (whose table would lie far beyond the caches): the set split by the top
// bits of the hash, each part counted in a table of its own (one per thread,
// in the caches), and a part whose probes grow or with more distinct vectors
// than a table holds counted by sorting, so no input costs more than
// O(n log n). The integer counts are the same for any number of threads.
// Memory beyond the set: 6 bytes per vector (12 from 2^24 vectors; by parts 8,
// and 256 KB per thread).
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

// Its two steps: the shared table (-1 where a clustering hash leaves the count
// unsettled), and the count by parts (exact for any hash).
int CountDuplicatesShared(const Codebook& set, VectorHash hash);
int CountDuplicatesByParts(const Codebook& set, VectorHash hash);

// The plain definition, quadratic: the vectors i that have an equal vector
// later in the set. The reference of the tests.
int DuplicatesInCodebookPairwise(const Codebook& set);
