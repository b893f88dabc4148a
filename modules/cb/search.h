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

// The partitioning step has two implementations that leave the same
// partitioning (lists, sums and ties included) and return the same error:
// kSearchReference, the plain search and a ChangePartition per moving vector,
// which reads like the algorithm; and kSearchFast, which GenerateOptimal-
// PartitioningMeanError uses: all searches first, then all moves in one pass over
// the lists. Its searches use a kernel where one applies: under type 0 one over a
// contiguous copy of the codebook wherever no squared distance can overflow;
// under type 1 tables of the code length of every element of every code vector
// for a clear and for a set bit, built once per step (the whole codebook is
// checked for elements outside 0..1000000 then, before any training vector);
// under types 11 and 12 the counts of differing and of common nonzero elements
// against all code vectors at once, over a contiguous copy of the codebook.
// These entry points exist so that tests and benchmarks can run each one alone.
constexpr int kSearchReference = 0;
constexpr int kSearchFast = 1;
// True when a fast kernel applies: both sets have vectors of the same size, at
// least one element, and a code vector, and either type 0 with the spread of all
// elements of both sets small enough that every squared distance fits without
// saturation, type 1 with at least one training vector, or type 11 or 12 with
// at most 65535 elements per vector.
bool FastSearchApplies(const Codebook& trainingset, const Codebook& codebook, int type);
double GenerateOptimalPartitioningMeanErrorWith(const Codebook& trainingset,
                                                const Codebook& codebook,
                                                Partitioning& partitioning, int type, int kernel);
// The searches of a partitioning step without its moves, for the error
// functions: training vector i is searched from starts[i] (from code vector 0
// when starts is null) with the given kernel, as the step's searches are, and
// its result written to nearest[i] unless nearest is null. Returns the sum of
// the distances found, each times the vector's Freq when weighted and once when
// not, saturating as AddWeightedDistance does. Nothing is changed.
std::int64_t SearchTrainingSet(const Codebook& trainingset, const Codebook& codebook,
                               const int* starts, bool weighted, int type, int kernel,
                               int* nearest);
