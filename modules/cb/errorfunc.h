// Average error functions: one figure of merit for a solution under an error
// function (0 MSE, 1 SC, 11 Jaccard, 12 Dice). No function changes its arguments.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/partition.h"

double AverageErrorForSolution(const Codebook& trainingset, const Codebook& codebook,
                               const Partitioning& partitioning, int code);
// A training set of TotalFreq 0 has no units to code: the measure is 0.0. A
// negative TotalFreq has no measure at all and ends the process with "ERROR: SC
// measure of a negative total frequency (%d).\n".
double AverageErrorForSolutionSC(const Codebook& trainingset, const Codebook& codebook,
                                 const Partitioning& partitioning);
// The code vectors of empty partitions are set to zeros; only vectors of Freq 0
// can meet them, so they never change the figure.
double AverageErrorForPartitioning(const Codebook& trainingset, const Partitioning& partitioning,
                                   int code);
// partitioning may be null: every search then starts at code vector 0.
double AverageErrorCBFast(const Codebook& trainingset, const Codebook& codebook,
                          const Partitioning* partitioning, int code);
double AverageErrorCBFastMeanError(const Codebook& trainingset, const Codebook& codebook,
                                   const Partitioning* partitioning, int type);
double AverageErrorCBFastSC(const Codebook& trainingset, const Codebook& codebook);
// For a codebook whose MaxValue is 1 the figure is per vector: value x VectorSize.
double PrintableError(double value, const Codebook& codebook);
int DistType(int code);

// Shared arithmetic of the mean errors. The weighted total saturates at the
// limits of 64 bits instead of overflowing (distances of extreme elements
// already saturate at the largest 64-bit value).
void AddWeightedDistance(std::int64_t& total, std::int64_t distance, int freq);
// total / divisor in double precision; a divisor of 0 (no weight at all) gives 0.0.
double MeanError(std::int64_t total, std::int64_t divisor);
// VectorSize x TotalFreq of a set, formed in 64 bits.
std::int64_t WeightedDivisor(const Codebook& set);
