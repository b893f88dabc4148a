// Nearest-vector search and the two halves of a quantization step. Every search
// starts from a given candidate, passes the best distance so far as the bound,
// and stops at an exact match; the start candidate wins ties, then the lowest
// index (nearest.h). The code vector is always the first argument of
// VectorDistance. The mean errors are exact: the distance of every training
// vector, a squared distance beyond 64 bits too, times its Freq, summed in 128
// bits (errorsum.h). Under type 1 GenerateOptimalPartitioningGeneral returns the
// SC measure of scmeasure.h.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/errorsum.h"
#include "cb/measure.h"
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
// which reads like the algorithm and is its definition; and kSearchFast: all
// searches first, on all threads (OMP_NUM_THREADS of them, by default every
// core), then all moves in one pass over the lists. Its searches run a kernel
// of searchkernels.h where one applies (FastSearchApplies): under type 0 exact
// integer sums of 16 or 64 bits, chosen from the range of the elements of both
// sets; under type 1 tables of the code length of every element of every code
// vector, built once per step (the whole codebook is checked for elements
// outside 0..1000000 then, before any training vector); under types 11 and 12
// the counts of differing and of common nonzero elements against all code
// vectors at once. Elsewhere the fast step runs the reference search on all
// threads (types 0, 11 and 12) or alone. GenerateOptimalPartitioningMeanError
// and the error functions run DefaultSearchKernel(); these entry points exist
// so that tests and benchmarks can run each one alone.
constexpr int kSearchReference = 0;
constexpr int kSearchFast = 1;
// kSearchFast, or kSearchReference where the process asks for the reference
// search (searchtarget.h).
int DefaultSearchKernel();
// True when a kernel of searchkernels.h applies: both sets have vectors of the
// same size, at least one element, a code vector and a training vector, and
// either type 0 with elements whose range keeps every squared distance within
// the signed 64-bit range, type 1 with vectors of at most 10^8 elements, or
// type 11 or 12 with at most 65535 elements per vector.
bool FastSearchApplies(const Codebook& trainingset, const Codebook& codebook, int type);
double GenerateOptimalPartitioningMeanErrorWith(const Codebook& trainingset,
                                                const Codebook& codebook,
                                                Partitioning& partitioning, int type, int kernel);
// The searches of a partitioning step without its moves, for the error
// functions: training vector i is searched from starts[i] (from code vector 0
// when starts is null) with the given kernel, as the step's searches are, and
// its result written to nearest[i] unless nearest is null. Returns the exact sum
// of the distances found, each times the vector's Freq when weighted and once
// when not. Nothing is changed.
ErrorSum SearchTrainingSet(const Codebook& trainingset, const Codebook& codebook, const int* starts,
                           bool weighted, int type, int kernel, int* nearest);
// The same under a measure of measure.h with DefaultSearchKernel(); unless
// distances is null, the distance of every result goes to distances[i], as
// VectorDistance without a bound gives it (a squared distance past the
// signed 64-bit range stays at kNoBound).
ErrorSum SearchTrainingSet(const Codebook& trainingset, const Codebook& codebook, const int* starts,
                           bool weighted, const Measure& measure, int* nearest,
                           std::int64_t* distances = nullptr);
