// Calculation dispatch: from option D, option W and the type of the second file
// it chooses the measure and the figures of a run (cb/figures/figures.h) and
// prints their report.
#pragma once

#include "cb/codebook.h"
#include "cb/figures/figures.h"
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

// The request of a run (measure, table, double way) from options D, P and W
// and the type of the second file. A double-way run whose codebook has a
// total frequency of 0 is refused here: "ERROR: Codebook has a total
// frequency of 0.\n". Call it after DoubleWaySizesDiffer.
FigureRequest RunRequest(const Codebook& codebook, int secondtype);
// The same request without that refusal.
FigureRequest RequestOfOptions(int secondtype);
