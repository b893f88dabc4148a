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
// partitions given). Fills the table of figures (Rows, one per code vector,
// RowCount and AverageDissimilarity; none held before, released with
// FreeRunFigures) and nothing else of it. Inside CallModules only.
void TableInSteps(const Codebook& trainingset, const Codebook& codebook,
                  const Partitioning& partitioning, const int* labels, RunFigures& figures);
