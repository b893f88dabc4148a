#include "cb/scmeasure.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "cb/kernels/lgsum.h"
#include "interfc/messages.h"
#include "memctrl/counted.h"
#include "memctrl/parallel.h"

namespace {

// Set-bit counts formed at once: 2^22 of them (32 MB).
constexpr std::int64_t kCountsAtOnce = std::int64_t{1} << 22;

// Ends the process on the totals the measure has no value for; false when
// there is nothing to code (N = 0).
bool CheckFrequencies(const Codebook& trainingset) {
  int first = -1;
  for (int i = 0; i < trainingset.CodebookSize && first < 0; ++i) {
    if (VectorFreq(trainingset, i) < 0) first = i;
  }
  return CheckSCFrequencies(trainingset.TotalFreq, first,
                            first < 0 ? 0 : VectorFreq(trainingset, first));
}

}  // namespace

// The training set is read once in its order, in ranges on threads that count
// into rows of their own (as many as kCountsAtOnce allows), added up after.
void CountSetBits(const Codebook& trainingset, const int* pairs, int first, int count,
                  std::int64_t* setbits) {
  const int vectorsize = VectorSize(trainingset);
  const std::int64_t counts = static_cast<std::int64_t>(count) * vectorsize;
  const int threads = ThreadsFor(trainingset.CodebookSize, vectorsize, kCountsAtOnce / counts);
  // Rows of every thread's own where there are several, cleared by their threads.
  UnclearedVector<std::int64_t, "modules/cb"> threadrows(threads > 1 ? threads * counts : 0);
  std::int64_t* own = threads > 1 ? threadrows.data() : setbits;
  const int vectors = trainingset.CodebookSize;
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    std::int64_t* rows = own + t * counts;
    for (std::int64_t e = 0; e < counts; ++e) rows[e] = 0;
#pragma omp for schedule(static)
    for (int v = 0; v < vectors; ++v) {
      const int p = pairs[v] - first;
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
  }
}

namespace {

// The partitions whose set-bit counts are formed at once.
int RowsAtOnce(std::int64_t m, int vectorsize) {
  const std::int64_t fitting = kCountsAtOnce / std::max(1, vectorsize);
  return static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(m, fitting)));
}

// The measure of N = n units in m partitions with `add(sum, first, last,
// subtract)` adding the lg terms: freq(j) gives n_j, and rows(first) the
// set-bit counts m_jk of partitions first.. first + RowsAtOnce - 1 (fewer at
// the end), row by row.
template <typename Freq, typename Rows, typename AddRange>
double MeasureOf(std::int64_t n, std::int64_t m, int vectorsize, Freq freq, Rows rows,
                 AddRange add) {
  // A: which partition each unit of frequency belongs to, and the partition sizes.
  double a = add(0.0, 2, n, false);
  for (int j = 0; j < m; ++j) a = add(a, 2, freq(j), true);
  a = add(a, n, n + m - 1, false);  // starts at N itself
  a = add(a, 2, m - 1, true);

  // B: within each partition, every element given its count of set bits.
  double b = 0.0;
  const int rowcount = RowsAtOnce(m, vectorsize);
  for (int first = 0; first < m; first += rowcount) {
    const int count = static_cast<int>(std::min<std::int64_t>(rowcount, m - first));
    const std::int64_t* setbits = rows(first, count);
    for (int r = 0; r < count; ++r) {
      const std::int64_t size = freq(first + r);
      const std::int64_t* row = setbits + static_cast<std::int64_t>(r) * vectorsize;
      for (int k = 0; k < vectorsize; ++k) {
        b = add(b, 2, size + 1, false);
        b = add(b, 2, row[k], true);
        b = add(b, 2, size - row[k], true);
      }
    }
  }
  return (a + b) / static_cast<double>(n);
}

// The measure of a partitioning of the training set, its counts formed here
// a block of partitions at a time.
template <typename AddRange>
double Measure(const Codebook& trainingset, const Codebook& codebook,
               const Partitioning& partitioning, AddRange add) {
  const std::int64_t m = codebook.CodebookSize;
  assert(m <= partitioning.AllocatedPartitions);
  const int vectorsize = VectorSize(trainingset);
  UnclearedVector<std::int64_t, "modules/cb"> setbits(
      static_cast<std::size_t>(RowsAtOnce(m, vectorsize)) * vectorsize);
  return MeasureOf(
      trainingset.TotalFreq, m, vectorsize,
      [&](int j) { return static_cast<std::int64_t>(partitioning.Accumulator[j].Freq); },
      [&](int first, int count) {
        CountSetBits(trainingset, partitioning.PartitionIndex, first, count, setbits.data());
        return static_cast<const std::int64_t*>(setbits.data());
      },
      add);
}

// The lg terms of a measure of n units in m partitions: up to N + M - 1 in A,
// n_j + 1 <= N + 1 in B.
std::int64_t LargestTerm(std::int64_t n, std::int64_t m) { return std::max(n + m - 1, n + 1); }

}  // namespace

bool CheckSCFrequencies(std::int64_t totalfreq, int firstnegative, int negativefreq) {
  if (totalfreq < 0) {  // the terms lg N, lg (N + 1), ... would have no value
    ErrorMessage("ERROR: SC measure of a negative total frequency (%lld).\n",
                 static_cast<long long>(totalfreq));
    ExitProcess(-1);
  }
  if (firstnegative >= 0) {
    ErrorMessage("ERROR: SC measure of a negative frequency (%d of vector %d).\n", negativefreq,
                 firstnegative);
    ExitProcess(-1);
  }
  return totalfreq > 0;
}

double AverageErrorForSolutionSC(const Codebook& trainingset, const Codebook& codebook,
                                 const Partitioning& partitioning) {
  if (!CheckFrequencies(trainingset)) return 0.0;
  LgSums sums;
  CreateLgSums(sums, LargestTerm(trainingset.TotalFreq, codebook.CodebookSize));
  const double r = Measure(trainingset, codebook, partitioning,
                           [&](double sum, std::int64_t first, std::int64_t last, bool subtract) {
                             return AddLgRange(sums, sum, first, last, subtract);
                           });
  FreeLgSums(sums);
  return r;
}

double AverageErrorForCountsSC(const SCCounts& counts) {
  if (counts.TotalFreq == 0) return 0.0;
  const int vectorsize = counts.VectorSize;
  LgSums sums;
  CreateLgSums(sums, LargestTerm(counts.TotalFreq, counts.Partitions));
  const double r = MeasureOf(
      counts.TotalFreq, counts.Partitions, vectorsize, [&](int j) { return counts.Freq[j]; },
      [&](int first, int /*count*/) {
        return counts.SetBits + static_cast<std::int64_t>(first) * vectorsize;
      },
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
