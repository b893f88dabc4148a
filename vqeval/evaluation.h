// The figures of a run, computed as vqstat computes them: the same module
// calls on the same records in the same order, kept instead of printed.
#pragma once

#include "readers/counted.h"
#include "vqeval/inputs.h"
#include "vqeval/settings.h"
#include "vqstat/report.h"

struct Figures {
  int measure = 0;         // the distance code of the run
  // An MSE run whose codebook's MaxValue is 1: mse and mae are per vector.
  bool pervector = false;

  // An MSE run without --double-way: the errors made printable as vqstat
  // prints them (per vector for a codebook whose MaxValue is 1), the entries
  // equal to their code vector. distortion: mse for MSE, else the figure of
  // the measure (as vqstat prints it, never per vector).
  bool errors = false;
  double mse = 0;
  double mae = 0;
  int equal = 0;
  double distortion = 0;

  // --table: one row per code vector, then the frequency-weighted average.
  bool table = false;
  Buffer<PartitionRow> rows;
  double averagedissimilarity = 0;

  // --double-way: index 0 TRAINING -> SECOND, 1 SECOND -> TRAINING, 2 the
  // average of the two (mse, mae); made printable for SECOND.
  bool doubleway = false;
  double doublemse[3] = {};
  double doublemae[3] = {};
  int doubleequal[2] = {};
};

// Computes the figures the settings ask for on the records of ReadRun (which
// the computation changes as vqstat's does: the partitioning, and the
// centroids of a built codebook).
void Evaluate(const Settings& settings, Run& run, Figures& figures);
