#include "cb/scmeasure.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "cb/lgsum.h"
#include "cb/parallel.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"

namespace {

// Partitions whose set-bit counts are formed at once, on all threads.
constexpr int kPartitionsAtOnce = 1024;

// Ends the process on the totals the measure has no value for; false when
// there is nothing to code (N = 0).
bool CheckFrequencies(const Codebook& trainingset) {
  if (trainingset.TotalFreq < 0) {  // the terms lg N, lg (N + 1), ... would have no value
    ErrorMessage("ERROR: SC measure of a negative total frequency (%d).\n", trainingset.TotalFreq);
    ExitProcess(-1);
  }
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    if (VectorFreq(trainingset, i) < 0) {
      ErrorMessage("ERROR: SC measure of a negative frequency (%d of vector %d).\n",
                   VectorFreq(trainingset, i), i);
      ExitProcess(-1);
    }
  }
  return trainingset.TotalFreq > 0;
}

// m_jk for partitions first..first + count - 1, row by row.
void CountSetBits(const Codebook& trainingset, const Partitioning& partitioning, int first,
                  int count, std::int64_t* setbits) {
  const int vectorsize = VectorSize(trainingset);
  // About the share of the training set these partitions hold.
  const std::int64_t work = static_cast<std::int64_t>(trainingset.CodebookSize) * vectorsize *
                            count / std::max(1, partitioning.NumberOfPartitions);
#pragma omp parallel for schedule(dynamic, 1) num_threads(ThreadsFor(work))
  for (int r = 0; r < count; ++r) {
    std::int64_t* row = setbits + static_cast<std::int64_t>(r) * vectorsize;
    for (int k = 0; k < vectorsize; ++k) row[k] = 0;
    for (int v = partitioning.FirstVector[first + r]; v != -1; v = partitioning.NextVector[v]) {
      const int* vector = Vector(trainingset, v);
      const int freq = VectorFreq(trainingset, v);
      for (int k = 0; k < vectorsize; ++k) {
        if (vector[k] > 0) row[k] += freq;
      }
    }
  }
}

// The measure with `add(sum, first, last, subtract)` adding the lg terms.
template <typename AddRange>
double Measure(const Codebook& trainingset, const Codebook& codebook,
               const Partitioning& partitioning, AddRange add) {
  const std::int64_t n = trainingset.TotalFreq;
  const std::int64_t m = codebook.CodebookSize;
  assert(m <= partitioning.AllocatedPartitions);
  const int vectorsize = VectorSize(trainingset);

  // A: which partition each unit of frequency belongs to, and the partition sizes.
  double a = add(0.0, 2, n, false);
  for (int j = 0; j < m; ++j) a = add(a, 2, partitioning.Accumulator[j].Freq, true);
  a = add(a, n, n + m - 1, false);  // starts at N itself
  a = add(a, 2, m - 1, true);

  // B: within each partition, every element given its count of set bits.
  double b = 0.0;
  const int rows = static_cast<int>(std::min<std::int64_t>(m, kPartitionsAtOnce));
  auto* setbits = allocatetyped<std::int64_t>(static_cast<std::int64_t>(rows) * vectorsize,
                                              "modules/cb", __LINE__);
  for (int first = 0; first < m; first += rows) {
    const int count = static_cast<int>(std::min<std::int64_t>(rows, m - first));
    CountSetBits(trainingset, partitioning, first, count, setbits);
    for (int r = 0; r < count; ++r) {
      const std::int64_t size = partitioning.Accumulator[first + r].Freq;
      const std::int64_t* row = setbits + static_cast<std::int64_t>(r) * vectorsize;
      for (int k = 0; k < vectorsize; ++k) {
        b = add(b, 2, size + 1, false);
        b = add(b, 2, row[k], true);
        b = add(b, 2, size - row[k], true);
      }
    }
  }
  deallocate(setbits);
  return (a + b) / static_cast<double>(n);
}

}  // namespace

double AverageErrorForSolutionSC(const Codebook& trainingset, const Codebook& codebook,
                                 const Partitioning& partitioning) {
  if (!CheckFrequencies(trainingset)) return 0.0;
  // The largest term: N + M - 1 in A, n_j + 1 <= N + 1 in B.
  const std::int64_t largest =
      std::max<std::int64_t>(static_cast<std::int64_t>(trainingset.TotalFreq) + codebook.CodebookSize - 1,
                             static_cast<std::int64_t>(trainingset.TotalFreq) + 1);
  LgSums sums;
  CreateLgSums(sums, largest);
  const double r = Measure(trainingset, codebook, partitioning,
                           [&](double sum, std::int64_t first, std::int64_t last, bool subtract) {
                             return AddLgRange(sums, sum, first, last, subtract);
                           });
  FreeLgSums(sums);
  return r;
}

double AverageErrorForSolutionSCPlainly(const Codebook& trainingset, const Codebook& codebook,
                                        const Partitioning& partitioning) {
  if (!CheckFrequencies(trainingset)) return 0.0;
  return Measure(trainingset, codebook, partitioning,
                 [](double sum, std::int64_t first, std::int64_t last, bool subtract) {
                   return AddLgRangePlainly(sum, first, last, subtract);
                 });
}
