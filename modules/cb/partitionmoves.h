// The moves of a partitioning step: every training vector whose partition
// differs from its search result goes there in one call. Both forms leave the
// lists, sums, sizes and indices exactly as ChangePartition called for each
// moving vector in ascending order would: in every list the vectors moved in,
// the last first, then the members that stayed, in their old order. The sums
// wrap as ChangePartition's do, so any order of adding gives the same value.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"

// Moves every training vector i whose partition differs from nearest[i] there,
// on as many threads as MoveThreads gives for the sizes.
void ChangePartitions(const Codebook& trainingset, Partitioning& record, const int* nearest);

// The plain form on one thread: each list walked once, then the moves in
// ascending order.
void ChangePartitionsInOrder(const Codebook& trainingset, Partitioning& record, const int* nearest);

// The same on the given number of threads (1 runs ChangePartitionsInOrder):
// the moving vectors in ranges of indices, one per thread, each range's share
// of the sums and its part of every list kept apart and joined afterwards.
// Where a vector is in, or sent to, a slot beyond NumberOfPartitions, the
// plain form runs instead.
// Takes per thread two ints and VectorSize + 1 64-bit words per partition.
void ChangePartitionsOnThreads(const Codebook& trainingset, Partitioning& record,
                               const int* nearest, int threads);

// The threads ChangePartitions runs on for these sizes: as many as the work is
// worth, and no more than keep all threads' shares within about half the size
// of the training set's elements.
int MoveThreads(int vectors, int partitions, int vectorsize);

// The partitioning CreateNewPartitioning(record, trainingset, n) and then
// ChangePartitions(trainingset, record, nearest) leave, made in one pass over
// the training set: every training vector i in partition nearest[i] (-1: in
// none; every entry -1..n - 1), the vectors of partition 0 listed in ascending
// order, those of every other partition in descending order, every sum that
// of the members. n below 1 ends the process as CheckAtLeastOnePartition does.
// Takes per thread three ints and VectorSize + 1 64-bit words per partition.
void CreatePartitioningByNearest(Partitioning& record, const Codebook& trainingset, int n,
                                 const int* nearest);
// The same on the given number of threads (the shares of each thread's range
// of vectors joined afterwards); the result does not depend on it.
void CreatePartitioningByNearestOnThreads(Partitioning& record, const Codebook& trainingset, int n,
                                          const int* nearest, int threads);
