// The partition table's dissimilarities of a set held in shares, one per
// rank. A dissimilarity takes every pair of a partition's vectors, so the
// partitions are dealt out in runs of consecutive partitions, about the same
// number of pairs to each rank; every record travels, packed with its
// frequency and partition, to the rank of its partition, which computes the
// figures of its partitions on the records gathered (partitionpairs.h), and
// the figures go to every rank. A streamed share sends its pieces one after
// another. Collective.
#pragma once

#include <cstdint>

#include "cb/figures/figures.h"
#include "vqstat-mpi/rankshare.h"

// out[0 .. partitions) on every rank gets the figure of every partition.
// share and pairs: this rank's records and the partition of each; rows: the
// merged totals of the partitions (their Uniq decides the deal). A rank whose
// partitions' records would take more than half of budget bytes gathers them
// in the buckets of a streamed run instead (streamedpairs.h: temporary files
// beyond the budget, a partition too large for it in blocks of pairs).
void DissimilaritiesOverRanks(RankShare& share, const int* pairs, const PartitionTotals* rows,
                              int partitions, std::int64_t budget, double* out);
