// Nearest-vector search and the two halves of a quantization step. Every search
// starts from a given candidate, passes the best distance so far as the bound,
// and stops at an exact match; the start candidate wins ties, then the lowest
// index. The code vector is always the first argument of VectorDistance.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/partition.h"

int FindNearestVector(const BookNode& node, const Codebook& codebook, std::int64_t* distance,
                      int start, int type);
double GenerateOptimalPartitioningMeanError(const Codebook& trainingset, const Codebook& codebook,
                                            Partitioning& partitioning, int type);
double GenerateOptimalPartitioningGeneral(const Codebook& trainingset, const Codebook& codebook,
                                          Partitioning& partitioning, int code);
void GenerateOptimalCodebook(const Codebook& trainingset, Codebook& codebook,
                             const Partitioning& partitioning);
void LocalRepartitioningGeneral(const Codebook& trainingset, const Codebook& codebook,
                                Partitioning& partitioning, int partition, int type);
void RepartitionDueToNewVectorsGeneral(const Codebook& trainingset, const Codebook& codebook,
                                       Partitioning& partitioning, const int* list, int count,
                                       int type);
void RepartitionDueToNewVectorGeneral(const Codebook& trainingset, const Codebook& codebook,
                                      Partitioning& partitioning, int codevector, int type);
