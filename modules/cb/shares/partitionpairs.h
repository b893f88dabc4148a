// The partition table's dissimilarities in shares. A dissimilarity takes the
// distances of all pairs of a partition's vectors, so a run in shares gathers
// each partition's records (from every share, in any order: the figure comes
// from exact sums, dissimilarity.h) and computes the figure on them.
#pragma once

#include "cb/codebook.h"

// The figures of partitions first..first + count - 1 from their gathered
// records: records holds every record of those partitions and no other,
// labels[i] the partition of record i (first..first + count - 1); out[p -
// first] gets the figure of partition p, as PartitionDissimilarities gives it
// for the whole set.
void GatheredDissimilarities(const Codebook& records, const int* labels, int first, int count,
                             double* out);
