#include "cb/errorfunc.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cb/distance.h"
#include "cb/filetype.h"
#include "cb/search.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"

void AddWeightedDistance(std::int64_t& total, std::int64_t distance, int freq) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t product = 0;
  if (__builtin_mul_overflow(distance, static_cast<std::int64_t>(freq), &product)) {
    product = (distance < 0) == (freq < 0) ? kMax : kMin;
  }
  if (__builtin_add_overflow(total, product, &total)) total = product > 0 ? kMax : kMin;
}

double MeanError(std::int64_t total, std::int64_t divisor) {
  if (divisor == 0) return 0.0;
  return static_cast<double>(total) / static_cast<double>(divisor);
}

std::int64_t WeightedDivisor(const Codebook& set) {
  return static_cast<std::int64_t>(VectorSize(set)) * set.TotalFreq;
}

namespace {

[[noreturn]] void UnknownErrorFunction() {
  ErrorMessage("ERROR: Unknown error function.\n");
  ExitProcess(-1);
}

bool IsMeanErrorCode(int code) {
  return code == kDistanceMSE || code == kDistanceJaccard || code == kDistanceDice;
}

double Lg(std::int64_t x) {
  static const double kLn2 = std::log(2.0);
  return std::log(static_cast<double>(x)) / kLn2;
}

// LF(x) = lg 2 + ... + lg x, added to or subtracted from the sum one term at a
// time in ascending order, so the figure is the same to the last bit wherever it
// is computed. LF of anything below 2 adds nothing.
void AddLF(double& sum, std::int64_t x) {
  for (std::int64_t i = 2; i <= x; ++i) sum += Lg(i);
}
void SubtractLF(double& sum, std::int64_t x) {
  for (std::int64_t i = 2; i <= x; ++i) sum -= Lg(i);
}

}  // namespace

double AverageErrorForSolution(const Codebook& trainingset, const Codebook& codebook,
                               const Partitioning& partitioning, int code) {
  if (code == kDistanceSC) return AverageErrorForSolutionSC(trainingset, codebook, partitioning);
  if (!IsMeanErrorCode(code)) UnknownErrorFunction();
  int vectorsize = VectorSize(trainingset);
  std::int64_t total = 0;
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    std::int64_t d = VectorDistance(Vector(codebook, partitioning.PartitionIndex[i]),
                                    Vector(trainingset, i), vectorsize, kNoBound, code);
    AddWeightedDistance(total, d, VectorFreq(trainingset, i));
  }
  return MeanError(total, WeightedDivisor(trainingset));
}

double AverageErrorForSolutionSC(const Codebook& trainingset, const Codebook& codebook,
                                 const Partitioning& partitioning) {
  const std::int64_t n = trainingset.TotalFreq;
  const std::int64_t m = codebook.CodebookSize;
  if (n == 0) return 0.0;  // no frequency to code: no bits per unit
  if (n < 0) {  // the terms lg N, lg (N + 1), ... would have no value
    ErrorMessage("ERROR: SC measure of a negative total frequency (%d).\n", trainingset.TotalFreq);
    ExitProcess(-1);
  }
  assert(m <= partitioning.AllocatedPartitions);
  const int vectorsize = VectorSize(trainingset);

  // A: which partition each unit of frequency belongs to, and the partition sizes.
  double a = 0.0;
  AddLF(a, n);
  for (int j = 0; j < m; ++j) SubtractLF(a, partitioning.Accumulator[j].Freq);
  for (std::int64_t i = n; i <= n + m - 1; ++i) a += Lg(i);  // starts at N itself
  SubtractLF(a, m - 1);

  // B: within each partition, every element given its count of set bits.
  double b = 0.0;
  auto* setbits = allocatetyped<std::int64_t>(vectorsize, "modules/cb", __LINE__);
  for (int j = 0; j < m; ++j) {
    for (int k = 0; k < vectorsize; ++k) setbits[k] = 0;
    for (int v = partitioning.FirstVector[j]; v != -1; v = partitioning.NextVector[v]) {
      const int* vector = Vector(trainingset, v);
      for (int k = 0; k < vectorsize; ++k) {
        if (vector[k] > 0) setbits[k] += VectorFreq(trainingset, v);
      }
    }
    const std::int64_t size = partitioning.Accumulator[j].Freq;
    for (int k = 0; k < vectorsize; ++k) {
      AddLF(b, size + 1);
      SubtractLF(b, setbits[k]);
      SubtractLF(b, size - setbits[k]);
    }
  }
  deallocate(setbits);

  return (a + b) / static_cast<double>(n);
}

double AverageErrorForPartitioning(const Codebook& trainingset, const Partitioning& partitioning,
                                   int code) {
  Codebook temporary;
  CreateNewCodebook(temporary, partitioning.NumberOfPartitions, trainingset);
  const int vectorsize = VectorSize(trainingset);
  for (int j = 0; j < temporary.CodebookSize; ++j) {
    // A code vector of an empty partition meets only vectors of Freq 0; its
    // elements are set to 0 so that they are defined at all.
    for (int k = 0; k < vectorsize; ++k) temporary.Book[j].Vector[k] = 0;
    UpdateCentroid(partitioning, j, temporary.Book[j]);
  }
  double r = AverageErrorForSolution(trainingset, temporary, partitioning, code);
  FreeCodebook(temporary);
  return r;
}

double AverageErrorCBFast(const Codebook& trainingset, const Codebook& codebook,
                          const Partitioning* partitioning, int code) {
  if (code == kDistanceSC) return AverageErrorCBFastSC(trainingset, codebook);
  if (!IsMeanErrorCode(code)) UnknownErrorFunction();
  return AverageErrorCBFastMeanError(trainingset, codebook, partitioning, code);
}

double AverageErrorCBFastMeanError(const Codebook& trainingset, const Codebook& codebook,
                                   const Partitioning* partitioning, int type) {
  // A training set against a codebook weights every vector by its Freq; two sets
  // of the same kind count every vector once.
  const bool weighted =
      RecognizeVersionstr(trainingset.VersionString) != RecognizeVersionstr(codebook.VersionString);
  // Jaccard and Dice use the fast kernel of the partitioning step; MSE keeps
  // the reference search.
  const int kernel =
      type == kDistanceJaccard || type == kDistanceDice ? kSearchFast : kSearchReference;
  const std::int64_t total =
      SearchTrainingSet(trainingset, codebook,
                        partitioning != nullptr ? partitioning->PartitionIndex : nullptr,
                        weighted, type, kernel, nullptr);
  std::int64_t divisor =
      weighted ? WeightedDivisor(trainingset)
               : static_cast<std::int64_t>(VectorSize(trainingset)) * trainingset.CodebookSize;
  return MeanError(total, divisor);
}

double AverageErrorCBFastSC(const Codebook& trainingset, const Codebook& codebook) {
  Partitioning temporary;
  CreateNewPartitioning(temporary, trainingset, codebook.CodebookSize);
  GenerateOptimalPartitioningMeanError(trainingset, codebook, temporary, kDistanceSC);
  double r = AverageErrorForSolution(trainingset, codebook, temporary, kDistanceSC);
  FreePartitioning(temporary);
  return r;
}

double PrintableError(double value, const Codebook& codebook) {
  // Binary vectors: an error per vector instead of per element.
  if (codebook.MaxValue == 1) return value * VectorSize(codebook);
  return value;
}

int DistType(int code) {
  if (code == kDistanceMSE || code == kDistanceSC || code == kDistanceJaccard ||
      code == kDistanceDice) {
    return code;
  }
  ErrorMessage("ERROR: Unknown error function %d (DistType).\n", code);
  ExitProcess(-1);
}
