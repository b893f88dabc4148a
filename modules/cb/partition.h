// Partitionings: the assignment of every training vector to a partition, with a
// singly linked member list per partition and exact 64-bit running sums, so a
// centroid never needs a pass over the members. Training vectors are referred to
// by their index in the training set, which must outlive the partitioning
// unchanged. Every block comes from allocatememory ("modules/cb").
#pragma once

#include <cstdint>

#include "cb/codebook.h"

struct Accumulator {
  std::int64_t* Sum;  // owned, VectorSize sums of Freq x element
  int Freq;           // sum of the members' Freq
};

struct Partitioning {
  char VersionString[kTextFieldSize];
  int NumberOfPartitions;
  int TrainingSetSize;
  int* PartitionIndex;         // TrainingSetSize entries
  int* FirstVector;            // AllocatedPartitions entries; -1 for an empty list
  int* NextVector;             // TrainingSetSize entries; -1 ends a list
  ::Accumulator* Accumulator;  // AllocatedPartitions entries
  int* PartitionSize;          // AllocatedPartitions entries
  int VectorSize;
  char GenerationMethod[kTextFieldSize];
  int AllocatedPartitions;
};

// Ends the process when n is below 1: "ERROR: Number of partitions should be at
// least 1 (was %d).\n".
void CheckAtLeastOnePartition(int n);

// n below 1 ends the process as CheckAtLeastOnePartition does; a training set of
// no vectors leaves every partition empty.
// The sums wrap in two's complement rather than overflow, so they are exact for
// every realistic set and return to 0 whenever a partition empties.
void CreateNewPartitioning(Partitioning& record, const Codebook& trainingset, int n);
// The blocks and the header of a partitioning of n partitions for the training
// set, every partition empty (n below 1 ends the process as
// CheckAtLeastOnePartition does). PartitionIndex and NextVector are allocated
// but not set: the caller sets both for every training vector. For the makers
// of partitionings (CreateNewPartitioning, CreatePartitioningByNearest).
void AllocatePartitioning(Partitioning& record, const Codebook& trainingset, int n);
void FreePartitioning(Partitioning& record);
void CopyPartitioning(const Partitioning& source, Partitioning& destination);
void IncreaseNumberOfPartitions(Partitioning& record, int n);
void PutAllInOwnPartition(const Codebook& trainingset, Partitioning& record);
void ChangePartition(const Codebook& trainingset, Partitioning& record, int newpartition, int v);
void JoinPartitions(const Codebook& trainingset, Partitioning& record, int target, int source);
void PartitionCentroid(const Partitioning& record, int p, BookNode& node);
// The centroid update: PartitionCentroid for a partition whose Freq is above 0,
// otherwise only the node's Freq becomes 0.
void UpdateCentroid(const Partitioning& record, int p, BookNode& node);
