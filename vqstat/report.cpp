#include "vqstat/report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "cb/dissimilarity/dissimilarity.h"
#include "cb/errorfunc.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"
#include "vqstat/options.h"

namespace {

constexpr const char* kSource = "vqstat";

// Sum of |a[j] - b[j]|; every difference is below 2^32, so n of them stay
// below 2^63.
std::uint64_t AbsoluteDifference(const int* a, const int* b, int n) {
  std::uint64_t sum = 0;
  for (int j = 0; j < n; j++) {
    std::int64_t difference = static_cast<std::int64_t>(a[j]) - b[j];
    sum += static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
  }
  return sum;
}

// Squared Euclidean distance, exact: each square is below 2^64 and n of them
// below 2^95.
UInt128 SquaredDistance(const int* a, const int* b, int n) {
  UInt128 sum = 0;
  for (int j = 0; j < n; j++) {
    std::int64_t difference = static_cast<std::int64_t>(a[j]) - b[j];
    const auto magnitude = static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
    sum += static_cast<UInt128>(magnitude) * magnitude;
  }
  return sum;
}

// Sum of the frequencies of partition p's entries, exact (the partitioning's
// own 32-bit sum wraps when negative frequencies let a partition pass 2^31).
std::int64_t PartitionFrequency(const Codebook& trainingset, const Partitioning& partitioning,
                                int p) {
  std::int64_t total = 0;
  for (int v = partitioning.FirstVector[p]; v != -1; v = partitioning.NextVector[v]) {
    total += VectorFreq(trainingset, v);
  }
  return total;
}

// Threads for a pass over the elements of a set.
int PassThreads(const Codebook& set) { return ThreadsFor(set.CodebookSize, VectorSize(set)); }

void PrintBlanks(std::int64_t n) {
  for (std::int64_t i = 0; i < n; i++) std::printf(" ");
}

void PrintPartitionTable(const Codebook& trainingset, const Codebook& codebook,
                         const Partitioning& partitioning) {
  const int count = codebook.CodebookSize;
  auto* rows = allocatetyped<PartitionRow>(std::max(count, 1), kSource, __LINE__);
  const double average = PartitionTableRows(trainingset, codebook, partitioning, rows);

  std::printf("\nind   ");
  const int width = ElementWidth(codebook.MaxValue);
  const int vectorsize = VectorSize(codebook);
  const bool noblanks = Value_(kNoBlanks) != 0;
  // With blanks the caption spans the element area and its closing bar; without
  // them it spans the element area alone, one column short of the rows.
  const std::int64_t field = noblanks ? static_cast<std::int64_t>(vectorsize) * width + 1
                                      : static_cast<std::int64_t>(vectorsize) * (width + 1) + 1;
  if (field > 10) {
    std::printf("codevector");
    PrintBlanks(field - 10);
  } else {
    PrintBlanks(field);
  }
  std::printf(" %5s %5s %8s %9s %9s\n", "freq", "uniq", "sqerror", "MSE", "dissim");

  for (int i = 0; i < count; i++) {
    const PartitionRow& row = rows[i];
    std::printf("%3d | ", i + 1);
    const int* codevector = Vector(codebook, i);
    for (int j = 0; j < vectorsize; j++) {
      std::printf("%*d", width, codevector[j]);
      if (!noblanks) std::printf(" ");
    }
    if (noblanks) std::printf(" ");
    char sqerror[WideTextSize<3>()];
    DecimalText(row.SquaredError, sqerror);
    std::printf("| %5lld %5d %8s ", static_cast<long long>(row.Freq), row.Uniq, sqerror);
    std::printf("%9.4f ", row.MSE);
    std::printf("%9.4f\n", row.Dissimilarity);
  }
  std::printf("Average dissimilarity = %f\n", average);
  deallocate(rows);
}

}  // namespace

double PartitionTableRows(const Codebook& trainingset, const Codebook& codebook,
                          const Partitioning& partitioning, PartitionRow* rows) {
  const int count = codebook.CodebookSize;
  const int vectorsize = VectorSize(codebook);
  auto* dissimilarities = allocatetyped<double>(std::max(count, 1), kSource, __LINE__);
#pragma omp parallel for schedule(dynamic, 16) num_threads(PassThreads(trainingset))
  for (int i = 0; i < count; i++) {
    PartitionRow& row = rows[i];
    row.SquaredError = PartitionSquaredError(trainingset, codebook, partitioning, i);
    row.Freq = PartitionFrequency(trainingset, partitioning, i);
    row.Uniq = partitioning.PartitionSize[i];
    row.MSE = row.Freq == 0 ? 0.0
                            : ToDouble(row.SquaredError) /
                                  (static_cast<double>(vectorsize) * static_cast<double>(row.Freq));
  }
  PartitionDissimilarities(trainingset, partitioning, count, dissimilarities);
  double weighteddissimilarity = 0.0;
  for (int i = 0; i < count; i++) {
    rows[i].Dissimilarity = dissimilarities[i];
    weighteddissimilarity += dissimilarities[i] * static_cast<double>(rows[i].Freq);
  }
  deallocate(dissimilarities);
  return weighteddissimilarity / static_cast<double>(trainingset.TotalFreq);
}

WideInt<3> PartitionSquaredError(const Codebook& trainingset, const Codebook& codebook,
                                 const Partitioning& partitioning, int p) {
  const int vectorsize = VectorSize(trainingset);
  WideInt<3> total;
  for (int v = partitioning.FirstVector[p]; v != -1; v = partitioning.NextVector[v]) {
    const UInt128 distance =
        SquaredDistance(Vector(trainingset, v), Vector(codebook, p), vectorsize);
    // Below 2^95 times a frequency below 2^31 in magnitude: the product fits.
    total += static_cast<Int128>(distance) * VectorFreq(trainingset, v);
  }
  return total;
}

int ElementWidth(int maxvalue) {
  if (maxvalue == 0) return 1;
  std::int64_t m = maxvalue;
  int digits = 0;
  if (m < 0) {
    m = -m;
    digits = 1;  // the sign
  }
  for (; m > 0; m /= 10) digits++;
  return digits;
}

Int128 TotalAbsoluteError(const Codebook& from, const Codebook& to,
                          const Partitioning& partitioning, int& equal) {
  const int vectorsize = VectorSize(from);
  Int128 total = 0;
  int equalcount = 0;
#pragma omp parallel for reduction(+ : total, equalcount) num_threads(PassThreads(from))
  for (int i = 0; i < from.CodebookSize; i++) {
    const int* target = Vector(to, partitioning.PartitionIndex[i]);
    const std::uint64_t difference = AbsoluteDifference(Vector(from, i), target, vectorsize);
    const Int128 error = static_cast<Int128>(difference) * VectorFreq(from, i);
    if (error == 0) equalcount++;
    total += error;
  }
  equal = equalcount;
  return total;
}

double MeanAbsoluteError(const Codebook& from, const Codebook& to, const Partitioning& partitioning,
                         int& equal) {
  const Int128 total = TotalAbsoluteError(from, to, partitioning, equal);
  return static_cast<double>(total) /
         (static_cast<double>(VectorSize(from)) * static_cast<double>(from.TotalFreq));
}

void CodeTSWithCB(const Codebook& trainingset, const Codebook& codebook,
                  const Partitioning& partitioning, double mse) {
  int equal = 0;
  const double mae = MeanAbsoluteError(trainingset, codebook, partitioning, equal);
  if (Verbose()) {
    std::printf("MSE Distortion = %9.4f\n", PrintableError(mse, codebook));
    std::printf("MAE Distortion = %9.4f\n", PrintableError(mae, codebook));
    std::printf("Equal vectors  = %5d\n", equal);
  } else {
    std::printf("%9.4f ", PrintableError(mse, codebook));
    std::printf("%9.4f ", PrintableError(mae, codebook));
    std::printf("%5d\n", equal);
  }
  if (Value_(kPartitionErrors) != 0) PrintPartitionTable(trainingset, codebook, partitioning);
}
