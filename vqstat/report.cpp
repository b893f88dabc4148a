#include "report.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "cb/distance.h"
#include "cb/errorfunc.h"
#include "interfc/messages.h"
#include "options.h"

namespace {

// Outside input (element values or frequencies near the 32-bit limits) could
// push an error sum past the 64-bit range; such a run ends with a message
// instead of a wrapped figure.
[[noreturn]] void ErrorSumTooLarge() {
  std::printf("ERROR: Error sum exceeds the 64-bit range.\n");
  ExitProcess(-1);
}

std::int64_t CheckedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) ErrorSumTooLarge();
  return sum;
}

std::int64_t CheckedMultiply(std::int64_t a, std::int64_t b) {
  std::int64_t product;
  if (__builtin_mul_overflow(a, b, &product)) ErrorSumTooLarge();
  return product;
}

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

// Squared error of partition p: its training entries against code vector p,
// weighted by their frequencies.
std::int64_t PartitionSquaredError(const Codebook& trainingset, const Codebook& codebook,
                                   const Partitioning& partitioning, int p) {
  std::int64_t total = 0;
  for (int v = partitioning.FirstVector[p]; v != -1; v = partitioning.NextVector[v]) {
    std::int64_t distance = VectorDistance(Vector(trainingset, v), Vector(codebook, p),
                                           VectorSize(trainingset), kNoBound, kDistanceMSE);
    total = CheckedAdd(total, CheckedMultiply(distance, VectorFreq(trainingset, v)));
  }
  return total;
}

void PrintBlanks(std::int64_t n) {
  for (std::int64_t i = 0; i < n; i++) std::printf(" ");
}

void PrintPartitionTable(const Codebook& trainingset, const Codebook& codebook,
                         const Partitioning& partitioning) {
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

  double weighteddissimilarity = 0.0;
  for (int i = 0; i < codebook.CodebookSize; i++) {
    const std::int64_t sqerror = PartitionSquaredError(trainingset, codebook, partitioning, i);
    const int freq = partitioning.Accumulator[i].Freq;
    std::printf("%3d | ", i + 1);
    const int* codevector = Vector(codebook, i);
    for (int j = 0; j < vectorsize; j++) {
      std::printf("%*d", width, codevector[j]);
      if (!noblanks) std::printf(" ");
    }
    if (noblanks) std::printf(" ");
    std::printf("| %5d %5d %8lld ", freq, partitioning.PartitionSize[i],
                static_cast<long long>(sqerror));
    double mse = 0.0;
    if (freq != 0) {
      mse = static_cast<double>(sqerror) /
            (static_cast<double>(vectorsize) * static_cast<double>(freq));
    }
    std::printf("%9.4f ", mse);
    const double dissimilarity = Dissimilarity(trainingset, partitioning, i);
    std::printf("%9.4f\n", dissimilarity);
    weighteddissimilarity += dissimilarity * freq;
  }
  std::printf("Average dissimilarity = %f\n",
              weighteddissimilarity / static_cast<double>(trainingset.TotalFreq));
}

}  // namespace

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

long long TotalAbsoluteError(const Codebook& from, const Codebook& to,
                             const Partitioning& partitioning, int& equal) {
  const int vectorsize = VectorSize(from);
  std::int64_t total = 0;
  equal = 0;
  for (int i = 0; i < from.CodebookSize; i++) {
    const int* target = Vector(to, partitioning.PartitionIndex[i]);
    const std::uint64_t difference = AbsoluteDifference(Vector(from, i), target, vectorsize);
    const std::int64_t error =
        CheckedMultiply(static_cast<std::int64_t>(difference), VectorFreq(from, i));
    if (error == 0) equal++;
    total = CheckedAdd(total, error);
  }
  return total;
}

double MeanAbsoluteError(const Codebook& from, const Codebook& to,
                         const Partitioning& partitioning, int& equal) {
  const long long total = TotalAbsoluteError(from, to, partitioning, equal);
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

// The pairs of a partition come in a fixed order: for every entry v in list
// order, first the pairs among the copies of v (distance 0), then v with every
// entry before it. Both passes walk that order, so the sums are those of a
// table of all pairs, without holding one.
double Dissimilarity(const Codebook& trainingset, const Partitioning& partitioning, int p) {
  if (partitioning.PartitionSize[p] <= 1) return 0.0;
  const int vectorsize = VectorSize(trainingset);
  const int first = partitioning.FirstVector[p];

  auto forEachPair = [&](auto&& visit) {
    for (int v = first; v != -1; v = partitioning.NextVector[v]) {
      const std::int64_t fv = VectorFreq(trainingset, v);
      visit(0.0, fv * (fv - 1) / 2);
      for (int u = first; u != v; u = partitioning.NextVector[u]) {
        const std::int64_t distance =
            VectorDistance(Vector(trainingset, v), Vector(trainingset, u), vectorsize, kNoBound,
                           kDistanceMSE);
        visit(std::sqrt(static_cast<double>(distance)), fv * VectorFreq(trainingset, u));
      }
    }
  };

  std::int64_t weights = 0;
  double weighteddistances = 0.0;
  forEachPair([&](double distance, std::int64_t weight) {
    weights = CheckedAdd(weights, weight);
    weighteddistances += distance * static_cast<double>(weight);
  });
  // Entries whose frequencies make no pair (all 0, or one copy in all) have no
  // distances to compare.
  if (weights == 0) return 0.0;
  const double mean = weighteddistances / static_cast<double>(weights);

  double weightedsquares = 0.0;
  forEachPair([&](double distance, std::int64_t weight) {
    weightedsquares += (distance - mean) * (distance - mean) * static_cast<double>(weight);
  });
  const double variance = weightedsquares / static_cast<double>(weights);
  // Only negative frequencies (negative pair weights) can make the variance
  // negative; such a partition has no spread to report.
  if (mean < 1e-9 || variance < 0.0) return 0.0;
  return std::sqrt(variance) / mean;
}
