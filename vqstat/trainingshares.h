// The training set of a streamed run read share after share, in the order of
// its records, once per pass, through the share reader (cb/cbfilestream.h).
// The first pass reports every message of the set's reading (the header's,
// a malformed record's, the sum of the frequencies and the TotalFreq warning)
// as reading it whole would, in the same order; later passes read the same
// records again and report nothing new.
#pragma once

#include <cstdint>

#include "cb/cbfilestream.h"
#include "cb/codebook.h"

struct TrainingShares {
  const char* Name;
  int Passes;  // passes begun
  CodebookShareReader Reader;
  Codebook Share;          // the share handed out last
  std::int64_t Bytes;      // of the file per share
  std::int64_t TotalFreq;  // the sum of the frequencies, once the first pass has ended
  // The file's pages read are dropped from the page cache behind the reading
  // when the file is larger than half of the memory available: such a file
  // cannot stay there for the next pass, and would only push out the pages
  // of the run's temporary files, which are read again soon.
  bool DropBehind;
  std::int64_t Dropped;  // the file's bytes dropped so far
};

// Prepares the reading of the named set (nothing is read yet).
void CreateTrainingShares(const char* name, TrainingShares& shares);
// Begins a pass: header (no Book) gets the set's header fields, with TotalFreq
// the sum of the frequencies once the first pass has ended.
void BeginTrainingPass(TrainingShares& shares, Codebook& header);
// Shares whose records, as the reader holds them, take at most about `bytes`
// of memory (at least one record each: 0 gives the smallest shares).
void SetShareMemory(TrainingShares& shares, std::int64_t bytes);
// The next share, or false after the last; the share lives until the next
// call or the end of the pass. first gets the index of its first record.
bool NextTrainingShare(TrainingShares& shares, const Codebook*& share, int& first);
// Ends a pass: the first pass ends with the checks of the whole set's
// frequencies (and the TotalFreq warning); header gets the sum.
void EndTrainingPass(TrainingShares& shares, Codebook& header);
