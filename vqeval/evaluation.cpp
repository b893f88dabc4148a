#include "vqeval/evaluation.h"

#include "cb/distance.h"
#include "cb/errorfunc.h"
#include "cb/search.h"
#include "readers/failure.h"
#include "vqeval/progressbar.h"
#include "vqstat/dispatch.h"

namespace {

// The errors of the pairing and, with --table, the partition table, in the
// order of vqstat's report.
void ErrorsOfPairing(const Settings& settings, const Run& run, double mse, Figures& figures) {
  const Codebook& trainingset = run.trainingset.record;
  const Codebook& codebook = run.codebook();
  figures.errors = true;
  const double mae = MeanAbsoluteError(trainingset, codebook, run.partitioning, figures.equal);
  figures.mse = PrintableError(mse, codebook);
  figures.mae = PrintableError(mae, codebook);
  figures.distortion = figures.mse;
  if (!settings.table) return;
  figures.table = true;
  ProgressCounted("partition table", 1);
  figures.rows.resize(static_cast<std::size_t>(codebook.CodebookSize));
  figures.averagedissimilarity =
      PartitionTableRows(trainingset, codebook, run.partitioning, figures.rows.data());
}

void DoubleWay(Run& run, Figures& figures) {
  const Codebook& trainingset = run.trainingset.record;
  const Codebook& codebook = run.codebook();
  // The codebook's frequencies weight the SECOND -> TRAINING direction.
  if (codebook.TotalFreq == 0)
    Fail("%s: the second set has a total frequency of 0 (--double-way weights its direction "
         "by it)",
         InputDisplayName(run.secondfile.name.c_str()));
  ProgressCounted("searching both ways", 2);
  const DoubleWayFigures raw = DoubleWayErrors(trainingset, codebook, run.partitioning);
  figures.doubleway = true;
  for (int j = 0; j < 3; j++) {
    figures.doublemse[j] = PrintableError(raw.MSE[j], codebook);
    figures.doublemae[j] = PrintableError(raw.MAE[j], codebook);
  }
  figures.doubleequal[0] = raw.Equal[0];
  figures.doubleequal[1] = raw.Equal[1];
}

}  // namespace

void Evaluate(const Settings& settings, Run& run, Figures& figures) {
  const Codebook& trainingset = run.trainingset.record;
  figures.measure = settings.measure;
  figures.pervector = settings.measure == kDistanceMSE && run.codebook().MaxValue == 1;
  const bool bypartitions = run.kind != SecondKind::kCodebook;
  if (settings.measure != kDistanceMSE) {
    ProgressCounted("searching", 1);
    figures.distortion =
        bypartitions
            ? AverageErrorForPartitioning(trainingset, run.partitioning, settings.measure)
            : AverageErrorCBFast(trainingset, run.givencodebook.record, nullptr, settings.measure);
    return;
  }
  if (bypartitions) {
    ProgressStep("centroids");
    GenerateOptimalCodebook(trainingset, run.builtcodebook, run.partitioning);
    const double mse =
        AverageErrorForSolution(trainingset, run.builtcodebook, run.partitioning, kDistanceMSE);
    return ErrorsOfPairing(settings, run, mse, figures);
  }
  if (settings.doubleway) return DoubleWay(run, figures);
  ProgressCounted("searching", 1);
  const double mse = GenerateOptimalPartitioningGeneral(trainingset, run.givencodebook.record,
                                                        run.partitioning, kDistanceMSE);
  ErrorsOfPairing(settings, run, mse, figures);
}
