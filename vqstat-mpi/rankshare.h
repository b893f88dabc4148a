// This rank's share of a training set read from a file every rank can see:
// the file's records split into RankCount() byte ranges of equal size, rank r
// reading only range r (at offsets) with what its records need beyond it.
// The ranges' record boundaries are found by the ranks' scans and settled
// together (cb/cbfileshares.h): every rank scans its range, the summaries go
// to every rank, and every rank follows them in file order alike, so all
// ranks find the same records in every range and the same first malformed
// record. Collective (every function here is called by every rank; steps.h).
#pragma once

#include <cstdint>

#include "cb/codebook.h"

struct RankShare {
  // The set's header fields (no Book); CodebookSize the set's count and, once
  // read, TotalFreq the sum of all the set's frequencies.
  Codebook Header;
  // This rank's records: records First .. First + CodebookSize - 1 of the
  // set, with the set's header fields (a share, cb/shares/share.h).
  Codebook Records;
  std::int64_t First;
  // Records too long to be read in ranges (the reader's limit): nothing was
  // read, and the set is for one process to read whole.
  bool Unranged;
};

// Reads the share of this rank. The messages are those of reading the set
// whole, in its order (header, the first malformed record, the TotalFreq
// check and warning), printed once, by rank 0.
void ReadRankShare(const char* name, RankShare& share);
void FreeRankShare(RankShare& share);

// The most bytes a rank reads at once: 64 MB of its range. Tests lower it (0
// restores it) so that small files cross many pieces.
void SetPieceBytes(std::int64_t bytes);
