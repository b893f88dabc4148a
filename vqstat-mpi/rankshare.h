// This rank's share of a training set read from a file every rank can see:
// the file's records split into RankCount() byte ranges of equal size, rank r
// reading only range r (at offsets, in pieces) with what its records need
// beyond it. The ranges' record boundaries are found by the ranks' scans and
// settled together (cb/cbfileshares.h): every rank scans its range, the
// summaries go to every rank, and every rank follows them in file order
// alike, so all ranks find the same records in every range and the same
// first malformed record. Collective (ReadRankShare is called by every rank;
// steps.h).
//
// A share is held, or streamed where it does not fit the rank's memory
// budget: then the rank reads its pieces again pass after pass (one piece at
// a time, each as large as a quarter of the budget allows) and holds none of
// them beyond a pass's visit. VisitRankShare hands out the records either
// way.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/shares/budget.h"

struct RangeRead;

struct RankShare {
  // The set's header fields (no Book); CodebookSize the set's count and, once
  // read, TotalFreq the sum of all the set's frequencies.
  Codebook Header;
  // Held: this rank's records, records First .. First + Count - 1 of the set,
  // with the set's header fields (a share, cb/shares/share.h). Streamed: no
  // records.
  Codebook Records;
  std::int64_t First;
  std::int64_t Count;
  int Width;  // the bytes per element that hold every element of the share
  // Records too long to be read in ranges (the reader's limit): nothing was
  // read, and the set is for one process to read whole.
  bool Unranged;
  bool Streamed;
  RangeRead* Read;  // streamed: the reader and the pieces, kept open
};

// The budget of a rank: VQ_MEMORY where it is set (for each rank), otherwise
// the default budget (half of the memory available) divided among the ranks
// of the machine.
MemoryBudget RankMemoryBudget();

// Reads the share of this rank, held where the share's estimated run (its
// records, the duplicate count's and the search's slots, the second file and
// what the options add; runmemory.h) fits the budget. The messages are those
// of reading the set whole, in its order (header, the first malformed record,
// the TotalFreq check and warning), printed once, by rank 0. secondname and
// secondtype: the second file, whose header the estimate reads.
void ReadRankShare(const char* name, const char* secondname, int secondtype,
                   const MemoryBudget& budget, RankShare& share);
void FreeRankShare(RankShare& share);

// The runs of records a visit hands out: 1 for a held share, the pieces of a
// streamed one; and the records of run k.
int RankShareRuns(const RankShare& share);
std::int64_t RankShareRunRecords(const RankShare& share, int k);
// Run k (0 .. RankShareRuns - 1) into records (a view of the held records, or
// a piece read again from the file) and the set index of its first record;
// ReleaseRankShareRun gives it back.
void LoadRankShareRun(RankShare& share, int k, Codebook& records, std::int64_t& first);
void ReleaseRankShareRun(const RankShare& share, Codebook& records);

// Hands every record of the share, in order, to visit(records, first), a run
// at a time.
template <typename Visit>
void VisitRankShare(RankShare& share, Visit visit) {
  for (int k = 0; k < RankShareRuns(share); ++k) {
    Codebook records{};
    std::int64_t first = 0;
    LoadRankShareRun(share, k, records, first);
    visit(static_cast<const Codebook&>(records), first);
    ReleaseRankShareRun(share, records);
  }
}

// The most bytes a rank reads at once: 64 MB of its range (less where a
// streamed share's budget asks). Tests lower it (0 restores it) so that small
// files cross many pieces.
void SetPieceBytes(std::int64_t bytes);
