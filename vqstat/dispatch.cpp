#include "vqstat/dispatch.h"

#include <cstdio>

#include "cb/distance.h"
#include "cb/errorfunc.h"
#include "cb/search.h"
#include "vqstat/options.h"
#include "vqstat/refusal.h"
#include "vqstat/report.h"

namespace {

// Metric code of a distortion function of option D.
int MetricCode(int distortion) {
  switch (distortion) {
    case kDistortionSC:
      return kDistanceSC;
    case kDistortionJaccard:
      return kDistanceJaccard;
    case kDistortionDice:
      return kDistanceDice;
    default:
      return kDistanceMSE;
  }
}

}  // namespace

bool DoubleWaySizesDiffer(const Codebook& trainingset, const Codebook& codebook, int secondtype) {
  return Value_(kDistortionFunction) == kDistortionMSE && Value_(kDoubleWayError) != 0 &&
         secondtype != kFileTypePartitioning && trainingset.CodebookSize != codebook.CodebookSize;
}

void DoCalculations(const Codebook& trainingset, Codebook& codebook, Partitioning& partitioning,
                    int secondtype) {
  if (DoubleWaySizesDiffer(trainingset, codebook, secondtype)) {
    std::printf("ERROR: TrainingSet and Codebook sizes differ.\n");
    return;
  }
  const int distortion = Value_(kDistortionFunction);
  if (distortion != kDistortionMSE) {
    const int code = MetricCode(distortion);
    double value;
    if (secondtype == kFileTypePartitioning) {
      value = AverageErrorForPartitioning(trainingset, partitioning, code);
    } else {
      value = AverageErrorCBFast(trainingset, codebook, nullptr, code);
    }
    std::printf("Distortion = %9.4f\n", value);
    return;
  }

  if (secondtype == kFileTypePartitioning) {
    GenerateOptimalCodebook(trainingset, codebook, partitioning);
    const double mse = AverageErrorForSolution(trainingset, codebook, partitioning, kDistanceMSE);
    CodeTSWithCB(trainingset, codebook, partitioning, mse);
    return;
  }

  if (Value_(kDoubleWayError) != 0) {
    // The codebook's frequencies weight the CB->TS direction.
    if (codebook.TotalFreq == 0) Refuse("ERROR: Codebook has a total frequency of 0.\n");
    CodeBothWays(trainingset, codebook, partitioning);
    return;
  }

  const double mse =
      GenerateOptimalPartitioningGeneral(trainingset, codebook, partitioning, kDistanceMSE);
  CodeTSWithCB(trainingset, codebook, partitioning, mse);
}

DoubleWayFigures DoubleWayErrors(const Codebook& trainingset, const Codebook& codebook,
                                 Partitioning& partitioning) {
  DoubleWayFigures figures{};
  figures.MSE[0] =
      GenerateOptimalPartitioningGeneral(trainingset, codebook, partitioning, kDistanceMSE);
  figures.MAE[0] = MeanAbsoluteError(trainingset, codebook, partitioning, figures.Equal[0]);

  // The same record now maps every code vector to its nearest training vector;
  // its sums mix the two sets afterwards and are not read again. The directions
  // run one after the other: each search spreads over the cores by itself, and
  // this one starts from the first one's mapping, whose start candidates win
  // ties and so decide which of two equally near training vectors the CB->TS
  // MAE and equal count see.
  figures.MSE[1] =
      GenerateOptimalPartitioningGeneral(codebook, trainingset, partitioning, kDistanceMSE);
  figures.MAE[1] = MeanAbsoluteError(codebook, trainingset, partitioning, figures.Equal[1]);

  figures.MSE[2] = (figures.MSE[0] + figures.MSE[1]) / 2.0;
  figures.MAE[2] = (figures.MAE[0] + figures.MAE[1]) / 2.0;
  return figures;
}

void CodeBothWays(const Codebook& trainingset, const Codebook& codebook,
                  Partitioning& partitioning) {
  const DoubleWayFigures figures = DoubleWayErrors(trainingset, codebook, partitioning);
  const double* mse = figures.MSE;
  const double* mae = figures.MAE;
  // Every figure is made printable for the codebook, the CB->TS ones too.
  if (Verbose()) {
    std::printf("                  TS->CB    CB->TS    Average\n");
    std::printf("MSE Distortion = %9.4f %9.4f %9.4f\n", PrintableError(mse[0], codebook),
                PrintableError(mse[1], codebook), PrintableError(mse[2], codebook));
    std::printf("MAE Distortion = %9.4f %9.4f %9.4f\n", PrintableError(mae[0], codebook),
                PrintableError(mae[1], codebook), PrintableError(mae[2], codebook));
    std::printf("Equal vectors  = %9d %9d\n", figures.Equal[0], figures.Equal[1]);
  } else {
    std::printf("%9.4f %9.4f %9.4f\n", PrintableError(mse[0], codebook),
                PrintableError(mse[1], codebook), PrintableError(mse[2], codebook));
  }
}
