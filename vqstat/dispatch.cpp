#include "dispatch.h"

#include <cstdio>

#include "cb/distance.h"
#include "cb/errorfunc.h"
#include "cb/search.h"
#include "interfc/messages.h"
#include "options.h"
#include "report.h"

namespace {

// Metric codes of the distortion functions 1 to 4 of option D.
int MetricCode(int distortion) {
  switch (distortion) {
    case 2: return kDistanceSC;
    case 3: return kDistanceJaccard;
    case 4: return kDistanceDice;
    default: return kDistanceMSE;
  }
}

}  // namespace

bool DoubleWaySizesDiffer(const Codebook& trainingset, const Codebook& codebook, int secondtype) {
  return Value_(kDistortionFunction) == 1 && Value_(kDoubleWayError) != 0 &&
         secondtype != kFileTypePartitioning && trainingset.CodebookSize != codebook.CodebookSize;
}

void DoCalculations(const Codebook& trainingset, Codebook& codebook, Partitioning& partitioning,
                    int secondtype) {
  if (DoubleWaySizesDiffer(trainingset, codebook, secondtype)) {
    std::printf("ERROR: TrainingSet and Codebook sizes differ.\n");
    return;
  }
  const int distortion = Value_(kDistortionFunction);
  if (distortion != 1) {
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
    if (codebook.TotalFreq == 0) {
      std::printf("ERROR: Codebook has a total frequency of 0.\n");
      ExitProcess(-1);
    }
    CodeBothWays(trainingset, codebook, partitioning);
    return;
  }

  const double mse =
      GenerateOptimalPartitioningGeneral(trainingset, codebook, partitioning, kDistanceMSE);
  CodeTSWithCB(trainingset, codebook, partitioning, mse);
}

void CodeBothWays(const Codebook& trainingset, const Codebook& codebook,
                  Partitioning& partitioning) {
  const double mse1 =
      GenerateOptimalPartitioningGeneral(trainingset, codebook, partitioning, kDistanceMSE);
  int equal1 = 0;
  const double mae1 = MeanAbsoluteError(trainingset, codebook, partitioning, equal1);

  // The same record now maps every code vector to its nearest training vector;
  // its sums mix the two sets afterwards and are not read again.
  const double mse2 =
      GenerateOptimalPartitioningGeneral(codebook, trainingset, partitioning, kDistanceMSE);
  int equal2 = 0;
  const double mae2 = MeanAbsoluteError(codebook, trainingset, partitioning, equal2);

  const double mse = (mse1 + mse2) / 2.0;
  const double mae = (mae1 + mae2) / 2.0;
  // Every figure is made printable for the codebook, the CB->TS ones too.
  if (Verbose()) {
    std::printf("                  TS->CB    CB->TS    Average\n");
    std::printf("MSE Distortion = %9.4f %9.4f %9.4f\n", PrintableError(mse1, codebook),
                PrintableError(mse2, codebook), PrintableError(mse, codebook));
    std::printf("MAE Distortion = %9.4f %9.4f %9.4f\n", PrintableError(mae1, codebook),
                PrintableError(mae2, codebook), PrintableError(mae, codebook));
    std::printf("Equal vectors  = %9d %9d\n", equal1, equal2);
  } else {
    std::printf("%9.4f %9.4f %9.4f\n", PrintableError(mse1, codebook),
                PrintableError(mse2, codebook), PrintableError(mse, codebook));
  }
}
