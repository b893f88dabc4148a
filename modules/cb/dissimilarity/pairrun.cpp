// Running one item of pairs: the squared distances formed (SIMD blocks of a
// packed job, or exact sums over the elements) and added to the item's
// moments, either counted per value in the thread's histogram with one square
// root per value that occurs, or one pair at a time. Both give the same exact
// moments.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "cb/dissimilarity/pairjobs.h"

namespace pairfigures {
namespace {

constexpr std::int64_t kDenseBytes = std::int64_t{4} << 20;  // per thread

// The distance of a scaled squared distance of a kPacked job.
double PackedRoot(const PairJob& job, std::uint32_t scaled) {
  if (job.Step == 1) return std::sqrt(static_cast<double>(scaled));
  const UInt128 d = static_cast<UInt128>(job.Step) * job.Step * scaled;
  return std::sqrt(static_cast<double>(d));
}

// Calls visit(scaled squared distance, frequency of u, frequency of v) for the
// pairs of a kPacked item.
template <typename Visit>
void VisitPackedPairs(const PairJob& job, const std::uint32_t* packed, const PairEntry* entries,
                      const WorkItem& item, std::uint32_t* distances, Visit&& visit) {
  const std::uint32_t* words = packed + job.PackedOffset;
  for (int base = item.Begin; base < item.End; base += kBlockVectors) {
    const int stop = std::min(base + kBlockVectors, item.End);
    const int rows = std::min(stop - 1, job.Groups[0]);
    for (int first = 0; first < rows; first += kRowsPerCall) {
      const int count = std::min(kRowsPerCall, rows - first);
      BlockSquaredDistances(words, job.ElementPairs, base / kBlockVectors, first, count, distances);
      if (stop - base == kBlockVectors && first + count <= base) {
        // Every row meets every column of the block.
        for (int r = 0; r < count; r++) {
          const std::int64_t fu = entries[first + r].Freq;
          const std::uint32_t* row = distances + r * kBlockVectors;
          for (int l = 0; l < kBlockVectors; l++) visit(row[l], fu, entries[base + l].Freq);
        }
        continue;
      }
      for (int r = 0; r < count; r++) {
        const int u = first + r;
        const std::int64_t fu = entries[u].Freq;
        const std::uint32_t* row = distances + r * kBlockVectors;
        for (int v = std::max(base, u + 1); v < stop; v++) {
          visit(row[v - base], fu, entries[v].Freq);
        }
      }
    }
  }
}

// The counts in 64-bit counters, for signed weights.
void CountPackedItem(const PairJob& job, const std::uint32_t* packed, const PairEntry* entries,
                     const WorkItem& item, ThreadScratch& scratch, std::int64_t* histogram) {
  std::uint32_t low = UINT32_MAX;
  std::uint32_t high = 0;
  VisitPackedPairs(job, packed, entries, item, scratch.Distances,
                   [&](std::uint32_t d, std::int64_t fu, std::int64_t fv) {
                     histogram[d] += fu * fv;
                     low = std::min(low, d);
                     high = std::max(high, d);
                   });
  for (std::uint64_t d = low; d <= high; d++) {
    if (histogram[d] == 0) continue;
    scratch.Accumulator.Add(PackedRoot(job, static_cast<std::uint32_t>(d)), histogram[d]);
    histogram[d] = 0;
  }
}

// Moves a narrow histogram's counts to the moments and clears it. Scanned a
// 64-bit word at a time: most words of a sparse range are 0. The counts go to
// the moments in batches, in ascending order of distance.
template <typename Counter>
void FlushNarrowCounts(const PairJob& job, ThreadScratch& scratch, Counter* histogram) {
  constexpr std::uint64_t kPerWord = 8 / sizeof(Counter);
  constexpr int kBatch = 64;
  double roots[kBatch];
  std::uint32_t counts[kBatch];
  int pending = 0;
  const std::uint64_t words = (job.MaxScaled + 1 + kPerWord - 1) / kPerWord;
  for (std::uint64_t w = 0; w < words; w++) {
    std::uint64_t word;
    std::memcpy(&word, histogram + kPerWord * w, sizeof word);
    if (word == 0) continue;
    for (std::uint64_t d = kPerWord * w; d < kPerWord * (w + 1); d++) {
      if (histogram[d] == 0) continue;
      roots[pending] = PackedRoot(job, static_cast<std::uint32_t>(d));
      counts[pending] = histogram[d];
      histogram[d] = 0;
      if (++pending == kBatch) {
        scratch.Accumulator.AddCounts(roots, counts, pending);
        pending = 0;
      }
    }
  }
  scratch.Accumulator.AddCounts(roots, counts, pending);
}

// The counts in narrow counters (8 bits where every pair weight is 1, else
// 16): a fraction of the memory traffic of wide ones. What a counter cannot
// hold goes to the moments at once, as a term of its own (the moments are
// exact sums, so a value's weight may arrive in any number of parts); a pair
// weight is below 2^62, so the sum of a counter and a weight never wraps. The
// histogram has MaxScaled + 1 counters, rounded up to whole 64-bit words, and
// is left clear.
template <typename Counter>
void CountPackedItemNarrow(const PairJob& job, const std::uint32_t* packed,
                           const PairEntry* entries, const WorkItem& item, ThreadScratch& scratch,
                           Counter* histogram) {
  constexpr std::uint64_t kFull = std::numeric_limits<Counter>::max();
  auto carry = [&](std::uint32_t d, std::uint64_t weight) {
    scratch.Accumulator.Add(PackedRoot(job, d), static_cast<std::int64_t>(weight));
  };
  if (job.UnitWeights) {
    VisitPackedPairs(job, packed, entries, item, scratch.Distances,
                     [histogram, &carry](std::uint32_t d, std::int64_t, std::int64_t) {
                       if (++histogram[d] == 0) [[unlikely]]
                         carry(d, kFull + 1);
                     });
  } else {
    VisitPackedPairs(job, packed, entries, item, scratch.Distances,
                     [histogram, &carry](std::uint32_t d, std::int64_t fu, std::int64_t fv) {
                       const std::uint64_t sum = histogram[d] + static_cast<std::uint64_t>(fu) *
                                                                    static_cast<std::uint64_t>(fv);
                       histogram[d] = static_cast<Counter>(sum);
                       if (sum > kFull) [[unlikely]]
                         carry(d, sum & ~kFull);
                     });
  }
  FlushNarrowCounts(job, scratch, histogram);
}

template <typename Weight>
void AddPackedItem(const PairJob& job, const std::uint32_t* packed, const PairEntry* entries,
                   const WorkItem& item, ThreadScratch& scratch) {
  VisitPackedPairs(job, packed, entries, item, scratch.Distances,
                   [&](std::uint32_t d, std::int64_t fu, std::int64_t fv) {
                     scratch.Accumulator.Add(PackedRoot(job, d),
                                             static_cast<Weight>(fu) * static_cast<Weight>(fv));
                   });
}

template <typename Sum>
Sum SquaredDistance(const int* a, const int* b, int n) {
  Sum total = 0;
  for (int j = 0; j < n; j++) {
    const std::int64_t difference = static_cast<std::int64_t>(a[j]) - b[j];
    const auto magnitude = static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
    total += static_cast<Sum>(magnitude) * magnitude;
  }
  return total;
}

template <typename Sum, typename Weight>
void AddWideItem(int vectorsize, const PairJob& job, const PairEntry* entries, const WorkItem& item,
                 ThreadScratch& scratch) {
  for (int v = item.Begin; v < item.End; v++) {
    const int* x = entries[v].Vector;
    const int rows = std::min(v, job.Groups[0]);
    for (int u = 0; u < rows; u++) {
      const Sum d = SquaredDistance<Sum>(x, entries[u].Vector, vectorsize);
      scratch.Accumulator.Add(
          std::sqrt(static_cast<double>(d)),
          static_cast<Weight>(entries[u].Freq) * static_cast<Weight>(entries[v].Freq));
    }
  }
}

template <typename Weight>
void AddWideItem(int vectorsize, const PairJob& job, const PairEntry* entries, const WorkItem& item,
                 ThreadScratch& scratch) {
  if (job.Kind == Kernel::kWide64) {
    AddWideItem<std::uint64_t, Weight>(vectorsize, job, entries, item, scratch);
  } else {
    AddWideItem<UInt128, Weight>(vectorsize, job, entries, item, scratch);
  }
}

std::int64_t HistogramEntryBytes(const PairJob& job) {
  if (job.WeightKind != Weights::kNarrow) return 8;
  return job.UnitWeights ? 1 : 2;
}

void CountItem(const PairJob& job, const PairEntry* entries, const std::uint32_t* packed,
               const WorkItem& item, ThreadScratch& scratch, void* histogram) {
  if (job.WeightKind == Weights::kNarrow) {
    if (job.UnitWeights) {
      CountPackedItemNarrow(job, packed, entries, item, scratch,
                            static_cast<std::uint8_t*>(histogram));
    } else {
      CountPackedItemNarrow(job, packed, entries, item, scratch,
                            static_cast<std::uint16_t*>(histogram));
    }
  } else {
    CountPackedItem(job, packed, entries, item, scratch, static_cast<std::int64_t*>(histogram));
  }
}

}  // namespace

std::int64_t HistogramBytes(const PairJob& job) {
  const std::int64_t bytes =
      (static_cast<std::int64_t>(job.MaxScaled) + 1) * HistogramEntryBytes(job);
  return (bytes + 7) / 8 * 8;
}

// A histogram pays where the pairs are many beside its scan, and while it
// stays small beside the caches.
bool CountsInHistogram(const PairJob& job, std::int64_t pairs) {
  if (job.Kind != Kernel::kPacked || job.WeightKind == Weights::kSigned128) return false;
  const std::int64_t entries = static_cast<std::int64_t>(job.MaxScaled) + 1;
  const std::int64_t entrybytes = std::max<std::int64_t>(4, HistogramEntryBytes(job));
  return entries * entrybytes <= kDenseBytes && pairs >= entries / 4;
}

void RunItem(int vectorsize, const PairJob& job, const PairEntry* entries,
             const std::uint32_t* packed, WorkItem& item, ThreadScratch& scratch, void* histogram) {
  scratch.Accumulator.Clear();
  if (item.Dense) {
    CountItem(job, entries, packed, item, scratch, histogram);
  } else if (job.Kind == Kernel::kPacked) {
    if (job.WeightKind == Weights::kSigned128) {
      AddPackedItem<Int128>(job, packed, entries, item, scratch);
    } else {
      AddPackedItem<std::int64_t>(job, packed, entries, item, scratch);
    }
  } else if (job.WeightKind == Weights::kSigned128) {
    AddWideItem<Int128>(vectorsize, job, entries, item, scratch);
  } else {
    AddWideItem<std::int64_t>(vectorsize, job, entries, item, scratch);
  }
  scratch.Accumulator.AddTo(item.Moments);
}

}  // namespace pairfigures
