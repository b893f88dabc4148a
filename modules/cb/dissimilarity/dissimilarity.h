// Dissimilarity of a partition: the coefficient of variation (standard
// deviation / mean) of the Euclidean distances of all pairs of its training
// vectors, every vector counted as often as its frequency. 0 for fewer than two
// entries, a pair weight of 0 in all (no pair, or one copy in all), a mean
// distance below 1e-9, or a negative variance (which only negative frequencies
// can give).
//
// The figure is the exact one for the distances as doubles (the square root of
// each integer squared distance, correctly rounded): every sum is gathered in
// integers without rounding, so the result does not depend on the order of the
// pairs, the number of threads or the SIMD target, and it is rounded only when
// the final quotient is formed. Equal vectors of a partition are counted once
// with their summed frequency (their pairs are at distance 0).
#pragma once

#include "cb/codebook.h"
#include "cb/dissimilarity/distancemoments.h"
#include "cb/dissimilarity/wideint.h"
#include "cb/partition.h"

// The figure of partition p.
double Dissimilarity(const Codebook& trainingset, const Partitioning& partitioning, int p);

// The figures of partitions 0 .. count-1 into out[0 .. count-1], all partitions
// at once, spread over every core. Memory: a few words per training vector and,
// per thread, one histogram of squared distances where their range is small.
void PartitionDissimilarities(const Codebook& trainingset, const Partitioning& partitioning,
                              int count, double* out);

// The figures of the listed partitions list[0 .. count-1] into out[0 ..
// count-1], computed as PartitionDissimilarities computes them: for a caller
// that works through the partitions a few at a time.
void ListedPartitionDissimilarities(const Codebook& trainingset, const Partitioning& partitioning,
                                    const int* list, int count, double* out);

// The same figures with every pair's distance added to the sums on its own,
// no histogram of squared distances: the plain version that the counting above
// must equal bit for bit.
void PartitionDissimilaritiesPairByPair(const Codebook& trainingset,
                                        const Partitioning& partitioning, int count, double* out);

// The same figure by two passes over the pairs in list order (for every entry,
// its copies' pairs at distance 0, then its pairs with every entry before it),
// sums of doubles in that order; the plain version that the one above is
// checked against.
double DissimilarityInPairOrder(const Codebook& trainingset, const Partitioning& partitioning,
                                int p);

// Mergeable figures, for a set taken in pieces (shares of the records, blocks
// of a set larger than memory): the exact sums of the pairs of a partition
// that one piece or two pieces hold. A partition's pairs are those within each
// piece and those between every two pieces; the figures of all of them added
// up with AddPairFigures, in any order and grouping, are exactly those of the
// whole partition, and DissimilarityOf gives the same double as the functions
// above, bit for bit.
struct PairFigures {
  Int128 PairWeights = 0;   // sum over the pairs of the product of their frequencies
  DistanceMoments Moments;  // sums of pair weight x distance and x distance^2
};

// Vectors First .. First + Count - 1 of Set; vector i is in partition
// PartitionOf[i] (indexed like Set's vectors), none when that lies outside
// 0 .. partitions-1. The set and PartitionOf must stay unchanged during a call.
struct VectorGroup {
  const Codebook* Set;
  const int* PartitionOf;
  int First;
  int Count;
};

// Adds to figures[p], for p in 0 .. partitions-1, the figures of every pair of
// the group's vectors in partition p (the pairs of a vector's copies
// included). Spread over every core; the sums do not depend on the threads.
void AddPairFiguresWithin(const VectorGroup& group, int partitions, PairFigures* figures);

// Adds to figures[p] the figures of every pair of one vector of a and one of
// b, both in partition p. a and b are disjoint pieces of one set (an equal
// vector in both is a pair at distance 0) with vectors of one size.
void AddPairFiguresBetween(const VectorGroup& a, const VectorGroup& b, int partitions,
                           PairFigures* figures);

void AddPairFigures(PairFigures& sum, const PairFigures& part);

// The dissimilarity of a partition from the figures of all its pairs.
double DissimilarityOf(const PairFigures& figures);
