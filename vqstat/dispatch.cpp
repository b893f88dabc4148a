/*
 * Turns the options and the type of the second file into a figure request, then computes, prints
 * and frees the figures. DoCalculations checks the set sizes first, and only then builds the
 * request, which may refuse the run.
 */
#include "vqstat/dispatch.h"

#include <cstdio>

#include "cb/figures/figures.h"
#include "cb/measure.h"
#include "vqstat/options.h"
#include "vqstat/refusal.h"
#include "vqstat/report.h"

bool DoubleWaySizesDiffer(const Codebook& trainingset, const Codebook& codebook, int secondtype) {
  return Value_(kDistortionFunction) == kDistortionMSE && Value_(kDoubleWayError) != 0 &&
         secondtype != kFileTypePartitioning && trainingset.CodebookSize != codebook.CodebookSize;
}

FigureRequest RequestOfOptions(int secondtype) {
  const bool frompartitioning = secondtype == kFileTypePartitioning;
  FigureRequest request{&MeasureOfDistortion(Value_(kDistortionFunction)), false, false, nullptr};
  // Options P and W belong to the distortion report; W only against a vector
  // set, and the partition table never comes with the double way.
  if (request.Measure->Report) {
    request.DoubleWay = !frompartitioning && Value_(kDoubleWayError) != 0;
    // Reads the DoubleWay just set, so the order matters. With P and W both on, a vector set gives
    // the double way without the table, while a partitioning gives the table alone.
    request.Table = !request.DoubleWay && Value_(kPartitionErrors) != 0;
  }
  return request;
}

FigureRequest RunRequest(const Codebook& codebook, int secondtype) {
  const FigureRequest request = RequestOfOptions(secondtype);
  // The codebook's frequencies weight the CB->TS direction.
  if (request.DoubleWay && codebook.TotalFreq == 0)
    Refuse("ERROR: Codebook has a total frequency of 0.\n");
  return request;
}

void DoCalculations(const Codebook& trainingset, Codebook& codebook, Partitioning& partitioning,
                    int secondtype) {
  // Comes before RunRequest, so a double-way run with both unequal sizes and a zero total
  // frequency reports the sizes and returns normally instead of being refused.
  if (DoubleWaySizesDiffer(trainingset, codebook, secondtype)) {
    std::printf("ERROR: TrainingSet and Codebook sizes differ.\n");
    return;
  }
  const FigureRequest request = RunRequest(codebook, secondtype);
  RunFigures figures;
  ComputeRunFigures(trainingset, codebook, partitioning, secondtype == kFileTypePartitioning,
                    request, figures);
  PrintRunReport(figures, codebook);
  FreeRunFigures(figures);
}
