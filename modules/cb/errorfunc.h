// Average error functions: one figure of merit for a solution under an error
// function (0 MSE, 1 SC, 11 Jaccard, 12 Dice). No function changes its arguments.
// The mean errors are exact: every distance, a squared distance beyond 64 bits
// too, times its Freq, summed in 128 bits (errorsum.h), then divided in double
// precision. The SC measure is AverageErrorForSolutionSC of scmeasure.h.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/errorsum.h"
#include "cb/partition.h"
#include "cb/scmeasure.h"

double AverageErrorForSolution(const Codebook& trainingset, const Codebook& codebook,
                               const Partitioning& partitioning, int code);
// The exact total behind the mean error of a solution under type 0, 11 or 12:
// the sum of Freq x the distance of training vector i to code vector pairs[i]
// (pairs holds the training set's CodebookSize indices into the codebook).
ErrorSum ErrorSumForSolution(const Codebook& trainingset, const Codebook& codebook,
                             const int* pairs, int type);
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
// How AverageErrorCBFastMeanError weights: a training set against a codebook
// weights every vector by its Freq (true); two sets of the same kind (two
// training sets, two codebooks) count every vector once (false).
bool WeightedBySetKinds(const Codebook& trainingset, const Codebook& codebook);
// For a codebook whose MaxValue is 1 the figure is per vector: value x VectorSize.
double PrintableError(double value, const Codebook& codebook);
int DistType(int code);
