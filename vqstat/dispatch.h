// Calculation dispatch: from option D, option W and the type of the second file
// it chooses the computation of a run and prints its report.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"

// secondtype is the FileType of the second file (kFileTypeTrainingSet,
// kFileTypeCodebook or kFileTypePartitioning). For a partitioning the
// codebook is the one built with one vector per partition and the partitioning
// the one read; otherwise the codebook was read and the partitioning is fresh.
void DoCalculations(const Codebook& trainingset, Codebook& codebook, Partitioning& partitioning,
                    int secondtype);

// True for a run of option W (distortion MSE, a vector set as second file)
// whose two sets differ in their number of entries: DoCalculations then prints
// only the size error line and computes nothing, so the checks that guard the
// computations do not apply to it.
bool DoubleWaySizesDiffer(const Codebook& trainingset, const Codebook& codebook, int secondtype);

// The figures of option W, before PrintableError: index 0 is the direction
// TS->CB (every training vector at its nearest code vector, weighted by the
// training set's frequencies), index 1 CB->TS, index 2 of MSE and MAE their
// average (the sum of the two, halved).
struct DoubleWayFigures {
  double MSE[3];
  double MAE[3];
  int Equal[2];
};

// Computes the figures of option W without printing them. The partitioning is
// the fresh one of the training set (every vector in partition 0) and ends
// mapping every code vector to its nearest training vector; the CB->TS search
// of code vector i starts from the partition that the TS->CB step gave
// training vector i. Both sets must have the same CodebookSize (one
// partitioning serves both directions) and vectors of the same size, and
// neither TotalFreq may be 0.
DoubleWayFigures DoubleWayErrors(const Codebook& trainingset, const Codebook& codebook,
                                 Partitioning& partitioning);

// Option W: each set mapped onto the other, MSE and MAE in both directions and
// their averages, printed from DoubleWayErrors with the same requirements.
void CodeBothWays(const Codebook& trainingset, const Codebook& codebook,
                  Partitioning& partitioning);
