// The measures of a run: one table of what each distortion function does, so
// that a run chooses its measure once and every layer below reads the chosen
// entry instead of testing codes again. The entries are constants that live
// for the whole process.
#pragma once

// How the search finds the nearest code vector under a measure: the family of
// fast kernels of kernels/searchkernels.h that serves it.
enum class SearchFamily {
  kSquaredDistances,  // exact integer squared distances
  kCodeLengths,       // tables of the code length of every element
  kSetCounts,         // counts of differing and of common nonzero elements
};

// What the figure of a measure is.
enum class MeasureFigure {
  // The frequency-weighted mean of the distances: the exact sum of Freq x
  // distance divided by VectorSize x TotalFreq.
  kMeanError,
  // The code length of the training set under the partitioning that the
  // measure's distances choose (scmeasure.h): a figure of the partitioning,
  // not of the distances.
  kCodeLength,
};

struct Measure {
  int Distortion;        // its value of the distortion option: 1 MSE, 2 SC, 3 Jaccard, 4 Dice
  int Type;              // its distance type code (distance.h), also the error-function code
  const char* Name;      // "MSE", "SC", "Jaccard", "Dice"
  SearchFamily Search;   // how its nearest vectors are found
  MeasureFigure Figure;  // what its figure is
  // True for the distortion report (MSE, MAE, equal vectors and, on request,
  // the partition table and the double-way figures); false for the one line
  // of its figure, captioned "Distortion".
  bool Report;
};

// The entry of a distance type code, or null for a code no measure has.
const Measure* MeasureOfType(int type);
// The entry of a type code; a code no measure has ends the process with
// "ERROR: Unknown error function.\n".
const Measure& MeasureOfErrorFunction(int code);
// The entry of a value of the distortion option (1 to 4; any other value is a
// programming error).
const Measure& MeasureOfDistortion(int distortion);
