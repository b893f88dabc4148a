/*
 * Turns a pairing, given as an index array, into exact integer totals, in two independent passes
 * over the entries. One sums absolute differences through an OpenMP reduction and adds the result
 * to what the caller's record already holds. The other gives each thread a contiguous range of
 * entries and its own array of partition totals, then overwrites the caller's array with their
 * sums. The indices in pairs are used unchecked to address vectors and totals.
 */
#include "cb/figures/pairing.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "memctrl/counted.h"
#include "memctrl/parallel.h"

namespace {

// The partition totals of all threads together stay within this size.
constexpr std::int64_t kTotalsBytesAtOnce = std::int64_t{32} << 20;

// Sum of |a[j] - b[j]|; every difference is below 2^32, so n of them stay
// below 2^63.
std::uint64_t AbsoluteDifference(const int* a, const int* b, int n) {
  std::uint64_t sum = 0;
  for (int j = 0; j < n; j++) {
    // Widened before subtracting: 2147483647 - (-2147483648) = 4294967295 does not fit an int.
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
    // Unsigned because the square of a difference near 2^32 passes the signed 64-bit range.
    const auto magnitude = static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
    sum += static_cast<UInt128>(magnitude) * magnitude;
  }
  return sum;
}

// Adds entries begin..end - 1 to their partitions' totals.
void AddToPartitions(const Codebook& trainingset, const Codebook* codebook, const int* pairs,
                     int begin, int end, PartitionTotals* totals) {
  const int vectorsize = VectorSize(trainingset);
  for (int i = begin; i < end; i++) {
    PartitionTotals& t = totals[pairs[i]];
    const int freq = VectorFreq(trainingset, i);
    t.Freq += freq;
    t.Uniq++;
    if (codebook != nullptr) {
      const UInt128 distance =
          SquaredDistance(Vector(trainingset, i), Vector(*codebook, pairs[i]), vectorsize);
      // Below 2^95 times a frequency below 2^31 in magnitude: the product fits.
      t.SquaredError += static_cast<Int128>(distance) * freq;
    }
  }
}

}  // namespace

void AddAbsoluteErrors(const Codebook& from, const Codebook& to, const int* pairs,
                       PairingTotals& totals) {
  const int vectorsize = VectorSize(from);
  const int count = from.CodebookSize;
  Int128 total = 0;
  std::int64_t equal = 0;
  const int threads = ThreadsFor(count, vectorsize);
#pragma omp parallel for reduction(+ : total, equal) num_threads(threads)
  for (int i = 0; i < count; i++) {
    const std::uint64_t difference =
        AbsoluteDifference(Vector(from, i), Vector(to, pairs[i]), vectorsize);
    // The cast to a signed type comes first: an unsigned 64-bit factor would turn a negative
    // frequency into a huge positive one.
    const Int128 error = static_cast<Int128>(difference) * VectorFreq(from, i);
    if (error == 0) equal++;
    total += error;
  }
  // Added, not assigned, so the caller must have set both fields beforehand.
  totals.AbsoluteError += total;
  totals.Equal += equal;
}

void PartitionTotalsOf(const Codebook& trainingset, const Codebook* codebook, const int* pairs,
                       int partitions, PartitionTotals* out) {
  const int count = trainingset.CodebookSize;
  const std::int64_t bytes = static_cast<std::int64_t>(partitions) * sizeof(PartitionTotals);
  // Without a codebook an entry costs only two additions, hence the weight 1. The last argument
  // limits threads by memory: at 1 MiB of totals per thread it is 32. The max keeps zero
  // partitions from dividing by zero.
  const int threads = ThreadsFor(count, codebook != nullptr ? VectorSize(trainingset) : 1,
                                 kTotalsBytesAtOnce / std::max<std::int64_t>(bytes, 1));
  // Rows of every thread's own where there are several, cleared by their threads.
  UnclearedVector<PartitionTotals, "modules/cb"> rows(
      threads > 1 ? static_cast<std::size_t>(threads) * partitions : 0);
  // A single thread writes straight into out, and the merge below is skipped.
  PartitionTotals* own = threads > 1 ? rows.data() : out;
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    PartitionTotals* totals = own + static_cast<std::int64_t>(t) * partitions;
    // Clearing here also covers out in the single-thread case, so partitions without entries end
    // up zero.
    std::fill(totals, totals + partitions, PartitionTotals{});
    const int threadcount = omp_get_num_threads();
    // Multiplied in 64 bits before dividing, so ranges meet without gap or overlap: 10 entries on
    // 4 threads give 0-2, 2-5, 5-7 and 7-10, ends excluded.
    const int begin = static_cast<int>(static_cast<std::int64_t>(count) * t / threadcount);
    const int end = static_cast<int>(static_cast<std::int64_t>(count) * (t + 1) / threadcount);
    AddToPartitions(trainingset, codebook, pairs, begin, end, totals);
  }
  if (threads > 1) {
    for (int p = 0; p < partitions; p++) {
      PartitionTotals sum{};
      for (int t = 0; t < threads; t++) {
        const PartitionTotals& part = own[static_cast<std::int64_t>(t) * partitions + p];
        sum.Freq += part.Freq;
        sum.Uniq += part.Uniq;
        sum.SquaredError += part.SquaredError;
      }
      out[p] = sum;
    }
  }
}
