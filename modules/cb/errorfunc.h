// Average error functions: one figure of merit for a solution under an error
// function (0 MSE, 1 SC, 11 Jaccard, 12 Dice). No function changes its arguments.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"

double AverageErrorForSolution(const Codebook& trainingset, const Codebook& codebook,
                               const Partitioning& partitioning, int code);
double AverageErrorForSolutionSC(const Codebook& trainingset, const Codebook& codebook,
                                 const Partitioning& partitioning);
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
