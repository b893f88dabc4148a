// The centroids of a partitioning read with a training set in shares: every
// share adds the sums of its records to their partitions' sums, the sums of
// shares computed apart merge, and the merged sums give the centroids of the
// whole set. The sums wrap in two's complement as a partitioning's own do, so
// any order of adding gives the same sums and the same centroids.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/partition.h"
#include "cb/shares/share.h"

struct CentroidSums {
  int Partitions;
  int VectorSize;
  ::Accumulator* Sums;    // Partitions entries, each with VectorSize sums
  std::int64_t* Storage;  // the sums of all entries
};

// Zeroed sums for partitions of vectors of vectorsize elements; blocks from
// the memory accounting.
void CreateCentroidSums(CentroidSums& sums, int partitions, int vectorsize);
void FreeCentroidSums(CentroidSums& sums);
// Adds record i of the share to partition labels[i] (every label below
// Partitions).
void AddShareCentroidSums(const Share& share, const int* labels, CentroidSums& sums);
void MergeCentroidSums(CentroidSums& into, const CentroidSums& from);
// Sets code vector p of the codebook (CodebookSize at most Partitions) as
// UpdateCentroid sets it from a partitioning of these sums: the centroid of a
// partition whose Freq is above 0; for the others only the Freq becomes 0.
void CentroidsOfSums(const CentroidSums& sums, Codebook& codebook);
