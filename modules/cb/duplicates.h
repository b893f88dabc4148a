// Counting duplicate vectors: the count of DuplicatesInCodebook (codebook.h),
// CodebookSize minus the number of distinct vectors, where two vectors are
// equal when all their elements are (frequencies and names play no part).
//
// The count fills one open-addressed table, 1.5 slots per vector, from all
// threads at once; a vector meeting a slot of equal hash bits compares its
// elements with that slot's vector, so the hash decides only the speed, never
// the count. Should the probes grow far beyond the set's size (a hash that
// clusters), the count by parts decides instead: the set split by the top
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

// The shared table filled while a set is being built, by several threads at
// once (a reader decoding its shares): each thread adds its vectors in
// batches as they arrive, while they are in its cache, and the count comes
// out as CountDuplicates counts it, exact whatever the order and the threads.
// Memory: 6 bytes per vector (12 from 2^24 vectors).
struct DuplicateTable {
  void* Slots;  // Capacity slots of 4 bytes (8 from 2^24 vectors), from allocatememory
  std::uint64_t Capacity;
  int IndexBits;
  bool Wide;
  VectorHash Hash;
  int Unsettled;  // set (atomically) once probes pass their bound
};
// Vectors a thread adds at a time, at most.
constexpr int kDuplicateBatch = 16;
// A table for a set of vectors vectors, not yet cleared.
void CreateDuplicateTable(DuplicateTable& table, int vectors, VectorHash hash);
// Clears part part of parts of the slots: every part before any vector is
// added, each part from any one thread.
void ClearDuplicateTable(DuplicateTable& table, int part, int parts);
// A thread's probes so far and the bound they may reach, which grows with
// the vectors it adds.
struct DuplicateProbes {
  std::int64_t Probes;
  std::int64_t Bound;
};
DuplicateProbes StartDuplicateProbes();
// Adds vectors first .. first + count - 1 (count at most kDuplicateBatch)
// of book, whose nodes hold them already, and returns how many of them equal
// a vector added before, by this thread or another. book is the whole set's
// Book (vectors are compared by index); no two threads add the same vector.
int AddToDuplicateTable(DuplicateTable& table, const BookNode* book, int vectorsize, int first,
                        int count, DuplicateProbes& probes);
// The duplicate count of the set once all its vectors were added, their
// returns summed in found: found, or, where probes passed their bound (a hash
// that clusters), the count by parts of the whole set. Releases the table.
int FinishDuplicateTable(DuplicateTable& table, const Codebook& set, int found);
// Releases the table.
void FreeDuplicateTable(DuplicateTable& table);

// The plain definition, quadratic: the vectors i that have an equal vector
// later in the set. The reference of the tests.
int DuplicatesInCodebookPairwise(const Codebook& set);
