#include "cb/scmeasure.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "cb/kernels/lgsum.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"

namespace {

constexpr const char* kSource = "modules/cb";

// Set-bit counts formed at once: 2^22 of them (32 MB).
constexpr std::int64_t kCountsAtOnce = std::int64_t{1} << 22;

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

// m_jk for partitions first..first + count - 1, row by row: the members of a
// partition are the training vectors whose PartitionIndex names it, read once
// in the training set's order, in ranges on threads that count into rows of
// their own (as many as kCountsAtOnce allows), added up after.
void CountSetBits(const Codebook& trainingset, const Partitioning& partitioning, int first,
                  int count, std::int64_t* setbits) {
  const int vectorsize = VectorSize(trainingset);
  const std::int64_t counts = static_cast<std::int64_t>(count) * vectorsize;
  const int threads = ThreadsFor(trainingset.CodebookSize, vectorsize, kCountsAtOnce / counts);
  std::int64_t* own =
      threads > 1 ? allocatetyped<std::int64_t>(threads * counts, kSource, __LINE__) : setbits;
  const int vectors = trainingset.CodebookSize;
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    std::int64_t* rows = own + t * counts;
    for (std::int64_t e = 0; e < counts; ++e) rows[e] = 0;
#pragma omp for schedule(static)
    for (int v = 0; v < vectors; ++v) {
      const int p = partitioning.PartitionIndex[v] - first;
      if (p < 0 || p >= count) continue;
      std::int64_t* row = rows + static_cast<std::int64_t>(p) * vectorsize;
      const int* vector = Vector(trainingset, v);
      const int freq = VectorFreq(trainingset, v);
      // Without a branch: a set bit is as likely as a clear one.
      for (int k = 0; k < vectorsize; ++k) {
        row[k] += static_cast<std::int64_t>(vector[k] > 0) * freq;
      }
    }
  }
  if (threads > 1) {
    for (std::int64_t e = 0; e < counts; ++e) {
      std::int64_t total = 0;
      for (int t = 0; t < threads; ++t) total += own[t * counts + e];
      setbits[e] = total;
    }
    deallocate(own);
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
  const std::int64_t fitting = kCountsAtOnce / std::max(1, vectorsize);
  const int rows = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(m, fitting)));
  auto* setbits =
      allocatetyped<std::int64_t>(static_cast<std::int64_t>(rows) * vectorsize, kSource, __LINE__);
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
  const std::int64_t n = trainingset.TotalFreq;
  const std::int64_t largest = std::max<std::int64_t>(n + codebook.CodebookSize - 1, n + 1);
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
