// The training set of a streamed run read share after share, in the order of
// its records, once per pass. The first pass reports every message of the
// set's reading (header, records, the TotalFreq warning) as reading it whole
// would, in the same order; later passes read the same records again.
#pragma once

#include <cstdint>

#include "cb/codebook.h"

struct TrainingShares {
  const char* Name;
  int Passes;      // passes begun
  Codebook Whole;  // the records read (held by this first version of the reader)
  Codebook View;   // the share handed out last
  std::int64_t Next;
};

// Prepares the reading of the named set (nothing is read yet).
void CreateTrainingShares(const char* name, TrainingShares& shares);
// Begins a pass: header (no Book) gets the set's header fields, with TotalFreq
// the sum of the frequencies once the first pass has ended.
void BeginTrainingPass(TrainingShares& shares, Codebook& header);
// The next share of at most `records` records (at least one), or false after
// the last; the share lives until the next call or the end of the pass.
bool NextTrainingShare(TrainingShares& shares, std::int64_t records, const Codebook*& share,
                       int& first);
// Ends a pass: the first pass ends with the checks of the whole set's
// frequencies (and the TotalFreq warning); header gets the sum.
void EndTrainingPass(TrainingShares& shares, Codebook& header);
void FreeTrainingShares(TrainingShares& shares);
