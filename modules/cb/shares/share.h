// Shares of a set: a contiguous run of its records with the index of its first
// record. A run in shares computes the figures of every share on its own and
// merges them (sharefigures.h); the merged figures are those of the whole set,
// to the bit, however the set is split. Nothing here moves bytes between
// processes or files: the tool, vqstat-mpi, vqeval and the Python module
// hand shares to the same functions.
#pragma once

#include "cb/codebook.h"

struct Share {
  // The share's records as a set of their own: entries 0..CodebookSize - 1
  // are records First..First + CodebookSize - 1 of the whole set, and the
  // header fields other than CodebookSize and TotalFreq are the whole set's.
  const Codebook* Records;
  int First;  // index in the whole set of the share's first record
};

// A view of records first..first + count - 1 of a set, in view (no block of
// its own: it points into the set's Book, which must outlive it, and is never
// released with FreeCodebook). Its TotalFreq is the sum of the records'
// frequencies, wrapped to 32 bits as a set's is.
Share ShareOfSet(const Codebook& set, int first, int count, Codebook& view);
