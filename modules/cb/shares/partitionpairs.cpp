/*
 * Builds a small partitioning out of gathered records, with its partitions renumbered from 0, so
 * that the routine for whole sets can compute just their dissimilarities.
 */
#include "cb/shares/partitionpairs.h"

#include <algorithm>

#include "cb/dissimilarity/dissimilarity.h"
#include "cb/partition.h"
#include "cb/partitionmoves.h"
#include "memctrl/counted.h"

void GatheredDissimilarities(const Codebook& records, const int* labels, int first, int count,
                             double* out) {
  if (count <= 0) return;
  const int n = records.CodebookSize;
  UnclearedVector<int, "modules/cb"> local(n);
  // With first 40, label 42 becomes partition 2, whose figure lands in out[2].
  for (int i = 0; i < n; ++i) local[i] = labels[i] - first;
  Partitioning partitioning;
  CreateNewPartitioning(partitioning, records, count);
  ChangePartitions(records, partitioning, local.data());
  PartitionDissimilarities(records, partitioning, count, out);
  FreePartitioning(partitioning);
}
