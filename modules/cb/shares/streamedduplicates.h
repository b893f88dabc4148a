// The duplicate count of a set read in shares within a memory budget. Every
// share counts the copies among its own records and sends one record of each
// of its values, its elements packed in Width bytes each, to the bucket of
// their hash, in memory or, beyond the budget, in temporary files (tempbuckets.h);
// once every share is in, each bucket is counted alone, in parts (by hash) of
// the budget's size where it is larger, a part that outgrows its room (its
// values repeat) kept to its distinct values as it is read. Equal vectors
// share a bucket and a part, so the counts add up to DuplicatesInCodebook of
// the whole set. A part's count comes from a table filled on all threads at
// once; a hash whose probes cluster far beyond the usual ones is counted by
// sorting.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "file/tempbuckets.h"

struct DuplicateScratch;

struct DuplicateBuckets {
  TemporaryBuckets Store;
  int Bits;  // 2^Bits buckets
  int VectorSize;
  int Width;  // bytes per packed element: 1 to 4
  std::int64_t Budget;
  std::int64_t ShareDuplicates;  // the copies found within the shares
  DuplicateScratch* Scratch;     // working memory, owned until the count
};

// The packed width of the elements of a set whose header this is: its
// BytesPerElement where every element read from the file fits it (a
// version 2 file, whose elements of 1 to 3 bytes are read unsigned), else 4.
int PackedElementWidth(const Codebook& header);

// Buckets for a set of `records` records of vectorsize elements, sized so
// that each bucket is counted within budget bytes.
void CreateDuplicateBuckets(DuplicateBuckets& buckets, std::int64_t records, int vectorsize,
                            int width, std::int64_t budget);
void AddShareToDuplicates(const Codebook& share, DuplicateBuckets& buckets);
// The distinct values among n entries of size bytes each: through the table
// on all threads, or (bysorting) by the plain sort that stands in for it. The
// two agree; for tests.
std::int64_t DistinctPackedEntries(const unsigned char* entries, std::int64_t n, std::int64_t size,
                                   bool bysorting);
// The count of everything added; releases the buckets (their files removed).
std::int64_t CountAndFreeDuplicateBuckets(DuplicateBuckets& buckets);
