#include "cb/dissimilarity/dissimilarity.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

#include "cb/dissimilarity/distancemoments.h"
#include "cb/dissimilarity/pairdistance.h"
#include "cb/dissimilarity/wideint.h"
#include "cb/distance.h"
#include "interfc/progress.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"

// The pairs of a partition are those of its distinct vectors ("groups"), each
// with the summed frequency of its copies; pairs among copies are at distance
// 0, which adds to the pair weight (F(F-1)/2 in all for a partition of total
// frequency F) but to neither moment. Per pair the squared distance is an exact
// integer; where the range of those integers is small, each thread counts the
// pair weight per value in a histogram and takes one square root per value
// that occurs, otherwise it adds every pair's distance to its moments at once.
// Both give the same exact moments.

namespace {

constexpr const char* kSource = "vqstat";

// How the squared distances of a partition are formed.
enum class Kernel {
  kNone,     // fewer than two distinct vectors
  kPacked,   // elements offset and scaled into 0..32767, sums below 2^32: SIMD blocks
  kWide64,   // exact 64-bit sums over the elements
  kWide128,  // exact 128-bit sums (extreme elements in long vectors)
};

// How the pair weights, products of two summed frequencies, are held.
enum class Weights {
  kUnsigned32,  // no negative frequency, all pair weights together below 2^32
  kSigned64,    // absolute summed frequencies below 2^31 in all: products below 2^62
  kSigned128,
};

struct PartitionPlan {
  std::int64_t Offset;  // of the partition's entries in the member arrays
  int Members;          // entries of the partition
  int Groups;           // distinct vectors, the first entries at Offset
  std::int64_t Freq;    // sum of the entries' frequencies
  Kernel Kind;
  Weights WeightKind;
  std::uint64_t Step;       // kPacked: gcd of all element offsets from their minimum
  std::uint64_t MaxScaled;  // kPacked: bound of the squared distances / Step^2
  int ElementPairs;         // kPacked: words per vector
  std::int64_t PackedOffset;
  bool UnitWeights;  // every group of frequency 1: every pair weight 1
};

// Pairs (u, v) with u < v and v in [Begin, End) of one partition's groups.
struct WorkItem {
  int Plan;
  int Begin;  // a multiple of kBlockVectors
  int End;
  std::int64_t Pairs;
  bool Dense;
  DistanceMoments Moments;
};

constexpr int kRowsPerCall = 64;
constexpr std::int64_t kDenseBytes = std::int64_t{4} << 20;  // per thread
// Element operations of a pair's distance and count, and of an element sorted
// and packed, for the threads each phase is worth. An item has kMinItemPairs
// pairs or more, since each ends with a scan of its counts.
constexpr std::int64_t kPairCost = 2;
constexpr std::int64_t kElementCost = 64;
constexpr std::int64_t kMinItemPairs = std::int64_t{1} << 19;

struct ThreadScratch {
  MomentAccumulator Accumulator;
  std::uint32_t Distances[kRowsPerCall * kBlockVectors];
};

template <typename T>
T* Allocate(std::int64_t count, int line) {
  return allocatetyped<T>(std::max<std::int64_t>(count, 1), kSource, line);
}

std::int64_t PairsBelow(std::int64_t v) { return v * (v - 1) / 2; }

bool EqualVectors(const int* a, const int* b, int n) { return std::equal(a, a + n, b); }

// Gathers partition p's entries, sorts them by their elements, merges equal
// vectors into groups and chooses how to form their distances. minimum and
// maximum hold VectorSize values each.
void PlanPartition(const Codebook& trainingset, const Partitioning& partitioning, int p,
                   int* members, std::int64_t* groupfreqs, PartitionPlan& plan,
                   std::int64_t* minimum, std::int64_t* maximum) {
  const int vectorsize = VectorSize(trainingset);
  int* own = members + plan.Offset;
  std::int64_t* freqs = groupfreqs + plan.Offset;
  int n = 0;
  for (int v = partitioning.FirstVector[p]; v != -1 && n < plan.Members;
       v = partitioning.NextVector[v]) {
    own[n++] = v;
  }
  plan.Members = n;
  std::sort(own, own + n, [&](int a, int b) {
    const int* x = Vector(trainingset, a);
    const int* y = Vector(trainingset, b);
    const auto [i, j] = std::mismatch(x, x + vectorsize, y);
    if (i != x + vectorsize) return *i < *j;
    return a < b;
  });

  int groups = 0;
  plan.Freq = 0;
  for (int i = 0; i < n; i++) {
    const std::int64_t f = VectorFreq(trainingset, own[i]);
    plan.Freq += f;
    if (groups > 0 && EqualVectors(Vector(trainingset, own[groups - 1]),
                                   Vector(trainingset, own[i]), vectorsize)) {
      freqs[groups - 1] += f;
    } else {
      own[groups] = own[i];
      freqs[groups] = f;
      groups++;
    }
  }
  plan.Groups = groups;

  std::int64_t absolute = 0;
  bool negative = false;
  plan.UnitWeights = true;
  for (int g = 0; g < groups; g++) {
    absolute += freqs[g] < 0 ? -freqs[g] : freqs[g];
    negative = negative || freqs[g] < 0;
    plan.UnitWeights = plan.UnitWeights && freqs[g] == 1;
  }
  const UInt128 square = static_cast<UInt128>(absolute) * static_cast<UInt128>(absolute);
  if (!negative && square < (static_cast<UInt128>(1) << 33)) {
    plan.WeightKind = Weights::kUnsigned32;
  } else if (absolute < (std::int64_t{1} << 31)) {
    plan.WeightKind = Weights::kSigned64;
  } else {
    plan.WeightKind = Weights::kSigned128;
  }

  if (groups < 2) {
    plan.Kind = Kernel::kNone;
    return;
  }
  std::copy(Vector(trainingset, own[0]), Vector(trainingset, own[0]) + vectorsize, minimum);
  std::copy(minimum, minimum + vectorsize, maximum);
  for (int g = 1; g < groups; g++) {
    const int* x = Vector(trainingset, own[g]);
    for (int j = 0; j < vectorsize; j++) {
      minimum[j] = std::min<std::int64_t>(minimum[j], x[j]);
      maximum[j] = std::max<std::int64_t>(maximum[j], x[j]);
    }
  }
  std::uint64_t step = 0;
  for (int g = 0; g < groups && step != 1; g++) {
    const int* x = Vector(trainingset, own[g]);
    for (int j = 0; j < vectorsize; j++) {
      step = std::gcd(step, static_cast<std::uint64_t>(x[j] - minimum[j]));
    }
  }
  // Distinct vectors differ somewhere, so step is at least 1.
  UInt128 bound = 0;
  UInt128 scaledbound = 0;
  bool small = true;
  for (int j = 0; j < vectorsize; j++) {
    const auto range = static_cast<std::uint64_t>(maximum[j] - minimum[j]);
    bound += static_cast<UInt128>(range) * range;
    const std::uint64_t scaled = range / step;
    small = small && scaled <= 32767;
    scaledbound += static_cast<UInt128>(scaled) * scaled;
  }
  if (small && scaledbound < (static_cast<UInt128>(1) << 32)) {
    plan.Kind = Kernel::kPacked;
    plan.Step = step;
    plan.MaxScaled = static_cast<std::uint64_t>(scaledbound);
    plan.ElementPairs = (vectorsize + 1) / 2;
  } else {
    plan.Kind = bound < (static_cast<UInt128>(1) << 64) ? Kernel::kWide64 : Kernel::kWide128;
  }
}

// Packs a kPacked partition's groups: (element - minimum) / Step, two per word.
void PackPartition(const Codebook& trainingset, const int* members, const PartitionPlan& plan,
                   std::uint32_t* packed, std::int64_t* minimum) {
  const int vectorsize = VectorSize(trainingset);
  const int* own = members + plan.Offset;
  // The vectors lie far apart in memory, so the first pass over them starts
  // each load kAhead vectors early; the second finds them in the cache.
  constexpr int kAhead = 8;
  for (int g = 0; g < std::min(plan.Groups, kAhead); g++) {
    __builtin_prefetch(Vector(trainingset, own[g]));
  }
  std::copy(Vector(trainingset, own[0]), Vector(trainingset, own[0]) + vectorsize, minimum);
  for (int g = 1; g < plan.Groups; g++) {
    if (g + kAhead < plan.Groups) __builtin_prefetch(Vector(trainingset, own[g + kAhead]));
    const int* x = Vector(trainingset, own[g]);
    for (int j = 0; j < vectorsize; j++) minimum[j] = std::min<std::int64_t>(minimum[j], x[j]);
  }
  std::uint32_t* words = packed + plan.PackedOffset;
  const std::int64_t blocks = (plan.Groups + kBlockVectors - 1) / kBlockVectors;
  std::fill(words, words + blocks * PackedBlockWords(plan.ElementPairs), 0u);
  const bool unitstep = plan.Step == 1;
  for (int g = 0; g < plan.Groups; g++) {
    const int* x = Vector(trainingset, own[g]);
    auto scaled = [&](int j) {
      if (j >= vectorsize) return std::uint32_t{0};
      const auto offset = static_cast<std::uint64_t>(x[j] - minimum[j]);
      return static_cast<std::uint32_t>(unitstep ? offset : offset / plan.Step);
    };
    std::uint32_t* column =
        words + (g / kBlockVectors) * PackedBlockWords(plan.ElementPairs) + g % kBlockVectors;
    for (int k = 0; k < plan.ElementPairs; k++) {
      column[static_cast<std::int64_t>(k) * kBlockVectors] =
          scaled(2 * k) | (scaled(2 * k + 1) << 16);
    }
  }
}

// The distance of a scaled squared distance of a kPacked partition.
double PackedRoot(const PartitionPlan& plan, std::uint32_t scaled) {
  if (plan.Step == 1) return std::sqrt(static_cast<double>(scaled));
  const UInt128 d = static_cast<UInt128>(plan.Step) * plan.Step * scaled;
  return std::sqrt(static_cast<double>(d));
}

// Calls visit(scaled squared distance, frequency of u, frequency of v) for the
// pairs of a kPacked item.
template <typename Visit>
void VisitPackedPairs(const PartitionPlan& plan, const std::uint32_t* packed,
                      const std::int64_t* freqs, const WorkItem& item, std::uint32_t* distances,
                      Visit&& visit) {
  const std::uint32_t* words = packed + plan.PackedOffset;
  for (int base = item.Begin; base < item.End; base += kBlockVectors) {
    const int stop = std::min(base + kBlockVectors, item.End);
    for (int first = 0; first < stop - 1; first += kRowsPerCall) {
      const int count = std::min(kRowsPerCall, stop - 1 - first);
      BlockSquaredDistances(words, plan.ElementPairs, base / kBlockVectors, first, count,
                            distances);
      for (int r = 0; r < count; r++) {
        const int u = first + r;
        const std::int64_t fu = freqs[u];
        const std::uint32_t* row = distances + r * kBlockVectors;
        for (int v = std::max(base, u + 1); v < stop; v++) visit(row[v - base], fu, freqs[v]);
      }
    }
  }
}

template <typename Count>
void CountPackedItem(const PartitionPlan& plan, const std::uint32_t* packed,
                     const std::int64_t* freqs, const WorkItem& item, ThreadScratch& scratch,
                     Count* histogram) {
  std::uint32_t low = UINT32_MAX;
  std::uint32_t high = 0;
  VisitPackedPairs(plan, packed, freqs, item, scratch.Distances,
                   [&](std::uint32_t d, std::int64_t fu, std::int64_t fv) {
                     histogram[d] += static_cast<Count>(fu) * static_cast<Count>(fv);
                     low = std::min(low, d);
                     high = std::max(high, d);
                   });
  for (std::uint64_t d = low; d <= high; d++) {
    if (histogram[d] == 0) continue;
    scratch.Accumulator.Add(PackedRoot(plan, static_cast<std::uint32_t>(d)),
                            static_cast<std::int64_t>(histogram[d]));
    histogram[d] = 0;
  }
}

// The same counts for pair weights below 2^32 in all, in narrow counters (8
// bits where every pair weight is 1, else 16): a fraction of the memory
// traffic of 32-bit ones. What a counter cannot hold goes to the moments at
// once, as a term of its own (the moments are exact sums, so a value's weight
// may arrive in any number of parts). The histogram has MaxScaled + 1
// counters, rounded up to whole 64-bit words, and is left clear.
template <typename Counter>
void CountPackedItemNarrow(const PartitionPlan& plan, const std::uint32_t* packed,
                           const std::int64_t* freqs, const WorkItem& item, ThreadScratch& scratch,
                           Counter* histogram) {
  constexpr std::uint64_t kFull = std::numeric_limits<Counter>::max();
  auto carry = [&](std::uint32_t d, std::uint64_t weight) {
    scratch.Accumulator.Add(PackedRoot(plan, d), static_cast<std::int64_t>(weight));
  };
  if (plan.UnitWeights) {
    VisitPackedPairs(plan, packed, freqs, item, scratch.Distances,
                     [histogram, &carry](std::uint32_t d, std::int64_t, std::int64_t) {
                       if (++histogram[d] == 0) [[unlikely]]
                         carry(d, kFull + 1);
                     });
  } else {
    VisitPackedPairs(plan, packed, freqs, item, scratch.Distances,
                     [histogram, &carry](std::uint32_t d, std::int64_t fu, std::int64_t fv) {
                       const std::uint64_t sum = histogram[d] + static_cast<std::uint64_t>(fu) *
                                                                    static_cast<std::uint64_t>(fv);
                       histogram[d] = static_cast<Counter>(sum);
                       if (sum > kFull) [[unlikely]]
                         carry(d, sum & ~kFull);
                     });
  }
  // Scanned a 64-bit word at a time: most words of a sparse range are 0. The
  // counts go to the moments in batches, in ascending order of distance.
  constexpr std::uint64_t kPerWord = 8 / sizeof(Counter);
  constexpr int kBatch = 64;
  double roots[kBatch];
  std::uint32_t counts[kBatch];
  int pending = 0;
  const std::uint64_t entries = plan.MaxScaled + 1;
  const std::uint64_t words = (entries + kPerWord - 1) / kPerWord;
  for (std::uint64_t w = 0; w < words; w++) {
    std::uint64_t word;
    std::memcpy(&word, histogram + kPerWord * w, sizeof word);
    if (word == 0) continue;
    for (std::uint64_t d = kPerWord * w; d < kPerWord * (w + 1); d++) {
      if (histogram[d] == 0) continue;
      roots[pending] = PackedRoot(plan, static_cast<std::uint32_t>(d));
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

template <typename Weight>
void AddPackedItem(const PartitionPlan& plan, const std::uint32_t* packed,
                   const std::int64_t* freqs, const WorkItem& item, ThreadScratch& scratch) {
  VisitPackedPairs(plan, packed, freqs, item, scratch.Distances,
                   [&](std::uint32_t d, std::int64_t fu, std::int64_t fv) {
                     scratch.Accumulator.Add(PackedRoot(plan, d),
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
void AddWideItem(const Codebook& trainingset, const int* members, const std::int64_t* freqs,
                 const WorkItem& item, ThreadScratch& scratch) {
  const int vectorsize = VectorSize(trainingset);
  for (int v = item.Begin; v < item.End; v++) {
    const int* x = Vector(trainingset, members[v]);
    for (int u = 0; u < v; u++) {
      const Sum d = SquaredDistance<Sum>(x, Vector(trainingset, members[u]), vectorsize);
      scratch.Accumulator.Add(std::sqrt(static_cast<double>(d)),
                              static_cast<Weight>(freqs[u]) * static_cast<Weight>(freqs[v]));
    }
  }
}

template <typename Weight>
void AddWideItem(const Codebook& trainingset, const PartitionPlan& plan, const int* members,
                 const std::int64_t* freqs, const WorkItem& item, ThreadScratch& scratch) {
  if (plan.Kind == Kernel::kWide64) {
    AddWideItem<std::uint64_t, Weight>(trainingset, members, freqs, item, scratch);
  } else {
    AddWideItem<UInt128, Weight>(trainingset, members, freqs, item, scratch);
  }
}

std::int64_t HistogramEntryBytes(const PartitionPlan& plan) {
  if (plan.WeightKind != Weights::kUnsigned32) return 8;
  return plan.UnitWeights ? 1 : 2;
}

// Rounded up to whole 64-bit words.
std::int64_t HistogramBytes(const PartitionPlan& plan) {
  const std::int64_t bytes =
      (static_cast<std::int64_t>(plan.MaxScaled) + 1) * HistogramEntryBytes(plan);
  return (bytes + 7) / 8 * 8;
}

// Splits every partition's pairs into items of about target pairs, at block
// boundaries; returns the number of items written (items may be null to count).
// Without counting, no item uses a histogram.
std::int64_t MakeItems(const PartitionPlan* plans, int count, std::int64_t target, bool counting,
                       WorkItem* items) {
  std::int64_t made = 0;
  for (int i = 0; i < count; i++) {
    const PartitionPlan& plan = plans[i];
    if (plan.Kind == Kernel::kNone) continue;
    const std::int64_t pairs = PairsBelow(plan.Groups);
    const std::int64_t pieces = std::max<std::int64_t>(1, pairs / target);
    int begin = 0;
    for (std::int64_t k = 1; k <= pieces; k++) {
      int end = plan.Groups;
      if (k < pieces) {
        // About k / pieces of the pairs lie below v = Groups x sqrt(k / pieces).
        const double share = std::sqrt(static_cast<double>(k) / static_cast<double>(pieces));
        end = static_cast<int>(share * plan.Groups) / kBlockVectors * kBlockVectors;
      }
      if (end <= begin) continue;
      if (items != nullptr) {
        WorkItem& item = items[made];
        item.Plan = i;
        item.Begin = begin;
        item.End = end;
        item.Pairs = PairsBelow(end) - PairsBelow(begin);
        const std::int64_t entries = static_cast<std::int64_t>(plan.MaxScaled) + 1;
        const std::int64_t entrybytes = std::max<std::int64_t>(4, HistogramEntryBytes(plan));
        item.Dense = counting && plan.Kind == Kernel::kPacked &&
                     plan.WeightKind != Weights::kSigned128 &&
                     entries * entrybytes <= kDenseBytes && item.Pairs >= entries / 4;
        item.Moments = DistanceMoments{};
      }
      made++;
      begin = end;
    }
  }
  return made;
}

void RunItem(const Codebook& trainingset, const PartitionPlan& plan, const int* members,
             const std::int64_t* groupfreqs, const std::uint32_t* packed, WorkItem& item,
             ThreadScratch& scratch, void* histogram) {
  const int* own = members + plan.Offset;
  const std::int64_t* freqs = groupfreqs + plan.Offset;
  scratch.Accumulator.Clear();
  if (item.Dense) {
    if (plan.WeightKind == Weights::kUnsigned32) {
      if (plan.UnitWeights) {
        CountPackedItemNarrow(plan, packed, freqs, item, scratch,
                              static_cast<std::uint8_t*>(histogram));
      } else {
        CountPackedItemNarrow(plan, packed, freqs, item, scratch,
                              static_cast<std::uint16_t*>(histogram));
      }
    } else {
      CountPackedItem(plan, packed, freqs, item, scratch, static_cast<std::int64_t*>(histogram));
    }
  } else if (plan.Kind == Kernel::kPacked) {
    if (plan.WeightKind == Weights::kSigned128) {
      AddPackedItem<Int128>(plan, packed, freqs, item, scratch);
    } else {
      AddPackedItem<std::int64_t>(plan, packed, freqs, item, scratch);
    }
  } else if (plan.WeightKind == Weights::kSigned128) {
    AddWideItem<Int128>(trainingset, plan, own, freqs, item, scratch);
  } else {
    AddWideItem<std::int64_t>(trainingset, plan, own, freqs, item, scratch);
  }
  scratch.Accumulator.AddTo(item.Moments);
}

// The figures of the listed partitions into out, in list order.
void ComputeDissimilarities(const Codebook& trainingset, const Partitioning& partitioning,
                            const int* list, int count, bool counting, double* out) {
  const int vectorsize = VectorSize(trainingset);
  const int cores = MaxThreads();

  auto* plans = Allocate<PartitionPlan>(count, __LINE__);
  std::int64_t entries = 0;
  for (int i = 0; i < count; i++) {
    plans[i] = PartitionPlan{};
    plans[i].Offset = entries;
    plans[i].Members = std::max(0, partitioning.PartitionSize[list[i]]);
    entries += plans[i].Members;
  }
  int* members = Allocate<int>(entries, __LINE__);
  auto* groupfreqs = Allocate<std::int64_t>(entries, __LINE__);
  auto* bounds =
      Allocate<std::int64_t>(2 * static_cast<std::int64_t>(vectorsize) * cores, __LINE__);

  const int planners = ThreadsFor(entries, kElementCost * vectorsize, count);
#pragma omp parallel for schedule(dynamic, 1) num_threads(planners)
  for (int i = 0; i < count; i++) {
    std::int64_t* minimum =
        bounds + 2 * static_cast<std::int64_t>(vectorsize) * omp_get_thread_num();
    PlanPartition(trainingset, partitioning, list[i], members, groupfreqs, plans[i], minimum,
                  minimum + vectorsize);
  }

  std::int64_t words = 0;
  std::int64_t allpairs = 0;
  for (int i = 0; i < count; i++) {
    PartitionPlan& plan = plans[i];
    if (plan.Kind == Kernel::kNone) continue;
    allpairs += PairsBelow(plan.Groups);
    if (plan.Kind != Kernel::kPacked) continue;
    plan.PackedOffset = words;
    words +=
        (plan.Groups + kBlockVectors - 1) / kBlockVectors * PackedBlockWords(plan.ElementPairs);
  }
  auto* packed = Allocate<std::uint32_t>(words, __LINE__);

#pragma omp parallel for schedule(dynamic, 1) num_threads(planners)
  for (int i = 0; i < count; i++) {
    if (plans[i].Kind != Kernel::kPacked) continue;
    PackPartition(trainingset, members, plans[i], packed,
                  bounds + 2 * static_cast<std::int64_t>(vectorsize) * omp_get_thread_num());
  }

  // Items of about an eighth of a thread's share, so that the large ones,
  // started first, leave the small ones to even out the threads' ends.
  const int threads = ThreadsFor(allpairs, kPairCost);
  const std::int64_t target = std::max(kMinItemPairs, allpairs / (8 * threads));
  const std::int64_t itemcount = MakeItems(plans, count, target, counting, nullptr);
  auto* items = Allocate<WorkItem>(itemcount, __LINE__);
  MakeItems(plans, count, target, counting, items);
  auto* order = Allocate<std::int64_t>(itemcount, __LINE__);
  std::iota(order, order + itemcount, std::int64_t{0});
  std::stable_sort(order, order + itemcount,
                   [&](std::int64_t a, std::int64_t b) { return items[a].Pairs > items[b].Pairs; });

  std::int64_t histogrambytes = 0;
  for (std::int64_t k = 0; k < itemcount; k++) {
    if (!items[k].Dense) continue;
    const PartitionPlan& plan = plans[items[k].Plan];
    histogrambytes = std::max(histogrambytes, HistogramBytes(plan));
  }
  const std::int64_t histogramwords = (histogrambytes + 7) / 8;
  auto* histograms = Allocate<std::uint64_t>(histogramwords * threads, __LINE__);
  auto* scratch = Allocate<ThreadScratch>(threads, __LINE__);

#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    std::uint64_t* histogram = histograms + histogramwords * t;
    bool cleared = false;  // a histogram is left clear after every item
    ThreadScratch* own = new (scratch + t) ThreadScratch;
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < itemcount; k++) {
      WorkItem& item = items[order[k]];
      if (item.Dense && !cleared) {
        std::memset(histogram, 0, static_cast<std::size_t>(histogramwords) * 8);
        cleared = true;
      }
      RunItem(trainingset, plans[item.Plan], members, groupfreqs, packed, item, *own, histogram);
      AdvanceProgress(item.Pairs, allpairs);
    }
  }

  auto* moments = Allocate<DistanceMoments>(count, __LINE__);
  for (int i = 0; i < count; i++) moments[i] = DistanceMoments{};
  for (std::int64_t k = 0; k < itemcount; k++) {
    moments[items[k].Plan].Weighted += items[k].Moments.Weighted;
    moments[items[k].Plan].WeightedSquares += items[k].Moments.WeightedSquares;
  }
  for (int i = 0; i < count; i++) {
    const PartitionPlan& plan = plans[i];
    const Int128 weights = static_cast<Int128>(plan.Freq) * (plan.Freq - 1) / 2;
    out[i] = plan.Members <= 1 ? 0.0 : CoefficientOfVariation(weights, moments[i]);
  }

  deallocate(moments);
  deallocate(scratch);
  deallocate(histograms);
  deallocate(order);
  deallocate(items);
  deallocate(packed);
  deallocate(bounds);
  deallocate(groupfreqs);
  deallocate(members);
  deallocate(plans);
}

}  // namespace

double Dissimilarity(const Codebook& trainingset, const Partitioning& partitioning, int p) {
  double figure = 0.0;
  ComputeDissimilarities(trainingset, partitioning, &p, 1, true, &figure);
  return figure;
}

void PartitionDissimilarities(const Codebook& trainingset, const Partitioning& partitioning,
                              int count, double* out) {
  int* list = Allocate<int>(count, __LINE__);
  std::iota(list, list + count, 0);
  ComputeDissimilarities(trainingset, partitioning, list, count, true, out);
  deallocate(list);
}

void ListedPartitionDissimilarities(const Codebook& trainingset, const Partitioning& partitioning,
                                    const int* list, int count, double* out) {
  ComputeDissimilarities(trainingset, partitioning, list, count, true, out);
}

void PartitionDissimilaritiesPairByPair(const Codebook& trainingset,
                                        const Partitioning& partitioning, int count, double* out) {
  int* list = Allocate<int>(count, __LINE__);
  std::iota(list, list + count, 0);
  ComputeDissimilarities(trainingset, partitioning, list, count, false, out);
  deallocate(list);
}

double DissimilarityInPairOrder(const Codebook& trainingset, const Partitioning& partitioning,
                                int p) {
  if (partitioning.PartitionSize[p] <= 1) return 0.0;
  const int vectorsize = VectorSize(trainingset);
  const int first = partitioning.FirstVector[p];

  auto forEachPair = [&](auto&& visit) {
    for (int v = first; v != -1; v = partitioning.NextVector[v]) {
      const std::int64_t fv = VectorFreq(trainingset, v);
      visit(0.0, fv * (fv - 1) / 2);
      for (int u = first; u != v; u = partitioning.NextVector[u]) {
        const std::int64_t distance = VectorDistance(Vector(trainingset, v), Vector(trainingset, u),
                                                     vectorsize, kNoBound, kDistanceMSE);
        visit(std::sqrt(static_cast<double>(distance)), fv * VectorFreq(trainingset, u));
      }
    }
  };

  Int128 weights = 0;
  double weighteddistances = 0.0;
  forEachPair([&](double distance, std::int64_t weight) {
    weights += weight;
    weighteddistances += distance * static_cast<double>(weight);
  });
  if (weights == 0) return 0.0;
  const double mean = weighteddistances / static_cast<double>(weights);

  double weightedsquares = 0.0;
  forEachPair([&](double distance, std::int64_t weight) {
    weightedsquares += (distance - mean) * (distance - mean) * static_cast<double>(weight);
  });
  const double variance = weightedsquares / static_cast<double>(weights);
  if (mean < 1e-9 || variance < 0.0) return 0.0;
  return std::sqrt(variance) / mean;
}
