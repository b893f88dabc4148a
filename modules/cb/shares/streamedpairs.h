// The partition table's dissimilarities of a set read in shares within a
// memory budget. Every record goes, with its partition and frequency, to the
// bucket of its partition (partition p to bucket p mod the bucket count), in
// memory or, beyond the budget, in temporary files (tempbuckets.h). Once
// every share is in, each bucket's partitions are gathered, as many at a time
// as the budget holds (partitionpairs.h), and a partition larger than the
// budget is taken in blocks of its records, its figure from the exact figures
// of the pairs within and between the blocks (PairFigures, dissimilarity.h).
// Every figure is the one PartitionDissimilarities gives for the whole set.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/figures/totals.h"
#include "file/tempbuckets.h"

struct PartitionBuckets {
  TemporaryBuckets Store;
  int Partitions;
  int VectorSize;
  int Width;  // bytes per packed element (PackedElementWidth)
  std::int64_t Budget;
};

// Buckets for `records` records of vectorsize elements in `partitions`
// partitions, within budget bytes.
void CreatePartitionBuckets(PartitionBuckets& buckets, std::int64_t records, int partitions,
                            int vectorsize, int width, std::int64_t budget);
// Adds every record i of the share with its partition pairs[i].
void AddShareToPartitions(const Codebook& share, const int* pairs, PartitionBuckets& buckets);
// The figure of every partition p into out[p], from the partitions' totals
// (their Uniq and Freq, as ShareFigures gathers them); header is the training
// set's header (the records are rebuilt as its vectors). Releases the buckets.
void DissimilaritiesOfBuckets(PartitionBuckets& buckets, const PartitionTotals* totals,
                              const Codebook& header, double* out);
