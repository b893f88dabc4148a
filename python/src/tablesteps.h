// The partition table of a run in steps, so that Ctrl-C ends a long one
// promptly: the figures module's table (ComputeRunFigures with the table,
// figures.h), computed by the same functions, with CheckSignals
// (modulecall.h) between the steps: after the partitions' totals and after
// every batch of partitions whose dissimilarities take about a tenth of a
// second. The rows are those of the module's table, exactly.
#pragma once

#include "cb/codebook.h"
#include "cb/figures/figures.h"
#include "cb/partition.h"

// The requirements of ComputeRunFigures with the table, after the pairing:
// the partitioning holds the pairing's lists, labels[i] the partition of
// training vector i, and the codebook the code vectors (the centroids for
// partitions given). Fills rows[0 .. CodebookSize - 1]; returns the average
// dissimilarity. Inside CallModules only.
double TableInSteps(const Codebook& trainingset, const Codebook& codebook,
                    const Partitioning& partitioning, const int* labels, PartitionRow* rows);
