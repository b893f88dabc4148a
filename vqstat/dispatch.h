// Calculation dispatch: from option D, option W and the type of the second file
// it chooses the computation of a run and prints its report.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"

// secondtype is the FileType of the second file (1, 2 or 3). When it is 3 the
// codebook is the one built with one vector per partition and the partitioning
// the one read; otherwise the codebook was read and the partitioning is fresh.
void DoCalculations(const Codebook& trainingset, Codebook& codebook, Partitioning& partitioning,
                    int secondtype);

// Option W: each set mapped onto the other, MSE and MAE in both directions and
// their averages. Both sets must have the same CodebookSize (one partitioning
// serves both directions) and vectors of the same size, and neither TotalFreq
// may be 0.
void CodeBothWays(const Codebook& trainingset, const Codebook& codebook,
                  Partitioning& partitioning);
