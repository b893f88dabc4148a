// The double way's second direction in shares: every code vector's nearest
// training vector, searched in each share of the training set and merged by
// the tie rule of every search (nearest.h): the nearer one wins, at an equal
// distance the start candidate, then the lower index. So the merged pairs are
// those of one search over the whole set, whatever the split.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/distance.h"
#include "cb/figures/figures.h"
#include "cb/shares/share.h"

// The nearest training vector of one code vector found so far.
struct NearestPair {
  int Index;               // in the whole training set; -1 while none is known
  std::int64_t Distance;   // as the search compares it (kNoBound at or past 2^63)
  WideDistance Squared;    // the squared distance in full, for the error total
  std::uint64_t Absolute;  // the sum of the absolute element differences
};

// Sets count pairs to "none known".
void ClearNearestPairs(NearestPair* pairs, int count);

// Searches every code vector among the share's records and merges the result
// into pairs[0..codebook.CodebookSize - 1]. starts[j] is the start candidate
// of code vector j in the whole training set (the code vector of training
// vector j in the first direction); a share that does not hold it starts at
// its own first record.
void AddShareNearestPairs(const Share& share, const Codebook& codebook, const int* starts,
                          NearestPair* pairs);

// Merges the pairs of other shares into pairs, by the tie rule above.
void MergeNearestPairs(NearestPair* into, const NearestPair* from, const int* starts, int count);

// Direction CB->TS of the figures from the merged pairs: Totals[kBackward]
// weighted by the codebook's frequencies, Directions 2 and the mean figures
// of both directions with their averages (SetMeanFigures).
void AddBackwardFigures(const NearestPair* pairs, const Codebook& codebook, RunFigures& figures);
