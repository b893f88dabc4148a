// The duplicate count of a set held in shares. Equal vectors have equal hashes,
// so the count of the set (CodebookSize minus its distinct vectors,
// DuplicatesInCodebook) is the sum of the counts of its hash buckets: a run
// sends every record to the bucket of its hash, gathers each bucket's records
// (from every share, in any order) and adds their DuplicatesInCodebook.
#pragma once

#include "cb/codebook.h"

// The bucket of a vector of n elements among 2^bits buckets (bits 0 to 30):
// the top bits of its HashVector (duplicates.h).
int DuplicateBucket(const int* vector, int n, int bits);
