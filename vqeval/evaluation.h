// The figures of a run, computed as vqstat computes them: the same request of
// the same figures (cb/figures/figures.h) on the same records.
#pragma once

#include "cb/figures/figures.h"
#include "vqeval/inputs.h"
#include "vqeval/settings.h"

// Computes the figures the settings ask for on the records of ReadRun (which
// the computation changes as vqstat's does: the partitioning's lists, and the
// centroids of a built codebook). Release them with FreeRunFigures.
void Evaluate(const Settings& settings, Run& run, RunFigures& figures);
