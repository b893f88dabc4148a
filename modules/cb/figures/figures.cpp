#include "cb/figures/figures.h"

#include <algorithm>
#include <cstdint>

#include "cb/dissimilarity/dissimilarity.h"
#include "cb/errorfunc.h"
#include "cb/figures/pairing.h"
#include "cb/partition.h"
#include "cb/partitionmoves.h"
#include "cb/scmeasure.h"
#include "cb/search.h"
#include "memctrl/counted.h"

namespace {

constexpr const char* kSource = "modules/cb";

// Scratch of the figures, written before it is read.
template <typename T>
using Scratch = UnclearedVector<T, "modules/cb">;

std::int64_t EntriesDivisor(const Codebook& set) {
  return static_cast<std::int64_t>(VectorSize(set)) * set.CodebookSize;
}

// The totals of "from" before its pairs are known.
PairingTotals StartTotals(const Codebook& from) {
  PairingTotals totals{};
  totals.Entries = from.CodebookSize;
  totals.TotalFreq = from.TotalFreq;
  totals.Divisor = WeightedDivisor(from);
  return totals;
}

// The pairing of the training set: pairs[i] the code vector of training vector
// i, and its error total. With a partitioning read the codebook becomes the
// centroids and the pairs are the partitioning's own.
const int* PairTrainingSet(const Codebook& trainingset, Codebook& codebook,
                           Partitioning& partitioning, bool frompartitioning,
                           const Measure& measure, int* nearest, PairingTotals& totals) {
  totals = StartTotals(trainingset);
  if (frompartitioning) {
    GenerateOptimalCodebook(trainingset, codebook, partitioning);
    if (measure.Figure == MeasureFigure::kMeanError) {
      totals.Error =
          ErrorSumForSolution(trainingset, codebook, partitioning.PartitionIndex, measure.Type);
    }
    return partitioning.PartitionIndex;
  }
  // Every search starts at code vector 0, as from a fresh partitioning. The
  // distortion report weights by frequency; the other mean errors count every
  // vector once against a set of the same kind.
  const bool weighted = measure.Report || WeightedBySetKinds(trainingset, codebook);
  if (!weighted) totals.Divisor = EntriesDivisor(trainingset);
  totals.Error = SearchTrainingSet(trainingset, codebook, nullptr, weighted, measure, nearest);
  return nearest;
}

// The SC code length of the pairing into the codebook's partitions.
double CodeLength(const Codebook& trainingset, const Codebook& codebook, const int* pairs) {
  int first = -1;
  for (int i = 0; i < trainingset.CodebookSize && first < 0; ++i) {
    if (VectorFreq(trainingset, i) < 0) first = i;
  }
  if (!CheckSCFrequencies(trainingset.TotalFreq, first,
                          first < 0 ? 0 : VectorFreq(trainingset, first))) {
    return 0.0;
  }
  const int partitions = codebook.CodebookSize;
  const int vectorsize = VectorSize(trainingset);
  Scratch<PartitionTotals> totals(partitions);
  Scratch<std::int64_t> freq(partitions);
  Scratch<std::int64_t> setbits(static_cast<std::size_t>(partitions) * vectorsize);
  PartitionTotalsOf(trainingset, nullptr, pairs, partitions, totals.data());
  for (int j = 0; j < partitions; ++j) freq[j] = totals[j].Freq;
  CountSetBits(trainingset, pairs, 0, partitions, setbits.data());
  return AverageErrorForCountsSC(
      SCCounts{trainingset.TotalFreq, partitions, vectorsize, freq.data(), setbits.data()});
}

double MeanAbsolute(const PairingTotals& totals, int vectorsize) {
  return static_cast<double>(totals.AbsoluteError) /
         (static_cast<double>(vectorsize) * static_cast<double>(totals.TotalFreq));
}

// The rows of the table: partition p of the pairing against code vector p.
// The dissimilarities read the partitioning's lists.
void TableRows(const Codebook& trainingset, const Codebook& codebook,
               const Partitioning& partitioning, const int* pairs, RunFigures& figures) {
  const int count = codebook.CodebookSize;
  Scratch<PartitionTotals> totals(count);
  Scratch<double> dissimilarities(count);
  PartitionTotalsOf(trainingset, &codebook, pairs, count, totals.data());
  PartitionDissimilarities(trainingset, partitioning, count, dissimilarities.data());
  SetTableRows(figures, totals.data(), count, VectorSize(codebook));
  SetDissimilarities(figures, dissimilarities.data(), trainingset.TotalFreq);
}

// Direction CB->TS: every code vector to its nearest training vector, the
// search of code vector i starting from the code vector of training vector i.
void BackwardFigures(const Codebook& trainingset, const Codebook& codebook, const int* forward,
                     RunFigures& figures) {
  const Measure& measure = *figures.Measure;
  Scratch<int> nearest(codebook.CodebookSize);
  PairingTotals& totals = figures.Totals[kBackward];
  totals = StartTotals(codebook);
  totals.Error = SearchTrainingSet(codebook, trainingset, forward, true, measure, nearest.data());
  AddAbsoluteErrors(codebook, trainingset, nearest.data(), totals);
  figures.Directions = 2;
}

void ReportFigures(const Codebook& trainingset, const Codebook& codebook,
                   Partitioning& partitioning, bool frompartitioning, const FigureRequest& request,
                   const int* pairs, RunFigures& figures) {
  AddAbsoluteErrors(trainingset, codebook, pairs, figures.Totals[kForward]);
  if (request.Table) {
    // The partitioning of the pairing: made of it where there is none yet (a
    // made partitioning has a partition at least), moved to it from a fresh one.
    if (!frompartitioning && partitioning.AllocatedPartitions == 0) {
      CreatePartitioningByNearest(partitioning, trainingset, codebook.CodebookSize, pairs);
    } else if (!frompartitioning) {
      ChangePartitions(trainingset, partitioning, pairs);
    }
    TableRows(trainingset, codebook, partitioning, pairs, figures);
  }
  if (request.DoubleWay) BackwardFigures(trainingset, codebook, pairs, figures);
  SetMeanFigures(figures, VectorSize(trainingset));
}

}  // namespace

double ReportedError(const RunFigures& figures, double value) {
  return figures.PerVectorSize != 0 ? value * figures.PerVectorSize : value;
}

void ComputeRunFigures(const Codebook& trainingset, Codebook& codebook, Partitioning& partitioning,
                       bool frompartitioning, const FigureRequest& request, RunFigures& figures) {
  figures = RunFigures{};
  figures.Measure = request.Measure;
  figures.Directions = 1;
  // Binary vectors: an error per vector instead of per element.
  figures.PerVectorSize = codebook.MaxValue == 1 ? VectorSize(codebook) : 0;
  const Measure& measure = *request.Measure;
  Scratch<int> nearest(frompartitioning ? 0 : trainingset.CodebookSize);
  const int* pairs = PairTrainingSet(trainingset, codebook, partitioning, frompartitioning, measure,
                                     nearest.data(), figures.Totals[kForward]);
  if (measure.Report) {
    ReportFigures(trainingset, codebook, partitioning, frompartitioning, request, pairs, figures);
  } else if (measure.Figure == MeasureFigure::kCodeLength) {
    figures.Distortion = CodeLength(trainingset, codebook, pairs);
  } else {
    const PairingTotals& totals = figures.Totals[kForward];
    figures.Distortion = MeanError(totals.Error, totals.Divisor);
  }
  if (request.Labels != nullptr) {
    std::copy(pairs, pairs + trainingset.CodebookSize, request.Labels);
  }
}

void SetMeanFigures(RunFigures& figures, int vectorsize) {
  for (int d = 0; d < figures.Directions; ++d) {
    const PairingTotals& totals = figures.Totals[d];
    figures.MSE[d] = MeanError(totals.Error, totals.Divisor);
    figures.MAE[d] = MeanAbsolute(totals, vectorsize);
    figures.Equal[d] = static_cast<int>(totals.Equal);
  }
  if (figures.Directions == 2) {
    figures.MSE[kAverage] = (figures.MSE[kForward] + figures.MSE[kBackward]) / 2.0;
    figures.MAE[kAverage] = (figures.MAE[kForward] + figures.MAE[kBackward]) / 2.0;
  }
}

void SetTableRows(RunFigures& figures, const PartitionTotals* totals, int count, int vectorsize) {
  figures.RowCount = count;
  figures.Rows = allocatetyped<PartitionRow>(std::max(count, 1), kSource, __LINE__);
  for (int p = 0; p < count; ++p) {
    PartitionRow& row = figures.Rows[p];
    row.Freq = totals[p].Freq;
    row.Uniq = static_cast<int>(totals[p].Uniq);
    row.SquaredError = totals[p].SquaredError;
    row.MSE = row.Freq == 0 ? 0.0
                            : ToDouble(row.SquaredError) /
                                  (static_cast<double>(vectorsize) * static_cast<double>(row.Freq));
    row.Dissimilarity = 0.0;
  }
}

void SetDissimilarities(RunFigures& figures, const double* dissimilarities,
                        std::int64_t totalfreq) {
  double weighted = 0.0;
  for (int p = 0; p < figures.RowCount; ++p) {
    PartitionRow& row = figures.Rows[p];
    row.Dissimilarity = dissimilarities[p];
    weighted += row.Dissimilarity * static_cast<double>(row.Freq);
  }
  figures.AverageDissimilarity = weighted / static_cast<double>(totalfreq);
}

void FreeRunFigures(RunFigures& figures) {
  deallocate(figures.Rows);
  figures.Rows = nullptr;
  figures.RowCount = 0;
}
