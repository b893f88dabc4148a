// The merges of a run's exact totals over the ranks of a job, every rank
// holding the totals of its own share (cb/shares/): the results reach every
// rank, equal to merging the ranks' records one after another in rank order
// (the order of their shares in the set), so every rank then finishes the same
// figures. Integer sums travel as words and add up over the ranks (128- and
// 192-bit sums as multiword integers); only the error total, which saturates
// at its limit instead of wrapping, is added in rank order after a gather of
// one total per rank; the first record of negative frequency and the nearest
// pairs are kept by their keys. Collective.
#pragma once

#include "cb/codebook.h"
#include "cb/shares/centroidsums.h"
#include "cb/shares/nearestpairs.h"
#include "cb/shares/sharefigures.h"

// Every rank's totals merged into figures (records of the same run on every
// rank).
void MergeShareFiguresOverRanks(ShareFigures& figures);
void MergeCentroidSumsOverRanks(CentroidSums& sums);
// pairs[0 .. count) of every rank merged under the tie rule
// (MergeNearestPairs), for the start candidates starts[0 .. count).
void MergeNearestPairsOverRanks(NearestPair* pairs, const int* starts, int count);
