// Planning and packing of the pair jobs: each side's vectors sorted, equal
// ones merged, the way to form the distances and hold the weights chosen, and
// the vectors of a packed job laid out in blocks for the SIMD kernel.
#include <algorithm>
#include <numeric>

#include "cb/dissimilarity/pairjobs.h"

namespace pairfigures {
namespace {

// Sorts a side's entries by their elements and merges equal vectors into the
// first of them with the summed frequency; returns the number of distinct
// vectors and the side's summed frequency in freq.
int MergeEqualVectors(int vectorsize, PairEntry* entries, int n, std::int64_t& freq) {
  std::sort(entries, entries + n, [vectorsize](const PairEntry& a, const PairEntry& b) {
    return std::lexicographical_compare(a.Vector, a.Vector + vectorsize, b.Vector,
                                        b.Vector + vectorsize);
  });
  int groups = 0;
  freq = 0;
  for (int i = 0; i < n; i++) {
    freq += entries[i].Freq;
    if (groups > 0 &&
        std::equal(entries[i].Vector, entries[i].Vector + vectorsize, entries[groups - 1].Vector)) {
      entries[groups - 1].Freq += entries[i].Freq;
    } else {
      entries[groups++] = entries[i];
    }
  }
  return groups;
}

// Calls visit(position) for every position of the job that carries a vector.
template <typename Visit>
void ForEachPosition(const PairJob& job, Visit&& visit) {
  for (int g = 0; g < job.Groups[0]; g++) visit(g);
  if (!job.Cross) return;
  for (int g = job.Second; g < job.Second + job.Groups[1]; g++) visit(g);
}

void ChooseWeights(PairJob& job, const PairEntry* entries) {
  std::int64_t absolute = 0;
  std::int64_t largest = 0;
  bool negative = false;
  job.UnitWeights = true;
  ForEachPosition(job, [&](int g) {
    const std::int64_t f = entries[g].Freq;
    absolute += f < 0 ? -f : f;
    largest = std::max(largest, f);
    negative = negative || f < 0;
    job.UnitWeights = job.UnitWeights && f == 1;
  });
  if (!negative && largest < (std::int64_t{1} << 31)) {
    job.WeightKind = Weights::kNarrow;
  } else if (absolute < (std::int64_t{1} << 31)) {
    job.WeightKind = Weights::kSigned64;
  } else {
    job.WeightKind = Weights::kSigned128;
  }
}

// The gcd of every element's offset from its minimum over the job's vectors;
// 0 when all of them are equal.
std::uint64_t ElementStep(int vectorsize, const PairJob& job, const PairEntry* entries,
                          const std::int64_t* minimum) {
  std::uint64_t step = 0;
  ForEachPosition(job, [&](int g) {
    if (step == 1) return;
    const int* x = entries[g].Vector;
    for (int j = 0; j < vectorsize; j++) {
      step = std::gcd(step, static_cast<std::uint64_t>(x[j] - minimum[j]));
    }
  });
  return step;
}

void ChooseKernel(int vectorsize, PairJob& job, const PairEntry* entries, std::int64_t* minimum,
                  std::int64_t* maximum) {
  std::copy(entries[0].Vector, entries[0].Vector + vectorsize, minimum);
  std::copy(minimum, minimum + vectorsize, maximum);
  ForEachPosition(job, [&](int g) {
    const int* x = entries[g].Vector;
    for (int j = 0; j < vectorsize; j++) {
      minimum[j] = std::min<std::int64_t>(minimum[j], x[j]);
      maximum[j] = std::max<std::int64_t>(maximum[j], x[j]);
    }
  });
  const std::uint64_t step = ElementStep(vectorsize, job, entries, minimum);
  if (step == 0) {
    job.Kind = Kernel::kNone;  // one vector in all: every distance is 0
    return;
  }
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
    job.Kind = Kernel::kPacked;
    job.Step = step;
    job.MaxScaled = static_cast<std::uint64_t>(scaledbound);
    job.ElementPairs = (vectorsize + 1) / 2;
  } else {
    job.Kind = bound < (static_cast<UInt128>(1) << 64) ? Kernel::kWide64 : Kernel::kWide128;
  }
}

}  // namespace

std::int64_t GatheredPositions(const PairJob& job) {
  if (!job.Cross) return job.Members[0];
  const std::int64_t second = (job.Members[0] + kBlockVectors - 1) / kBlockVectors * kBlockVectors;
  return second + job.Members[1];
}

void PlanJob(int vectorsize, PairJob& job, PairEntry* entries, std::int64_t* bounds) {
  std::int64_t freq[2] = {0, 0};
  job.Groups[0] = MergeEqualVectors(vectorsize, entries, job.Members[0], freq[0]);
  job.Groups[1] = 0;
  job.Second = 0;
  if (job.Cross) {
    const int gathered = (job.Members[0] + kBlockVectors - 1) / kBlockVectors * kBlockVectors;
    job.Groups[1] = MergeEqualVectors(vectorsize, entries + gathered, job.Members[1], freq[1]);
    job.Second = (job.Groups[0] + kBlockVectors - 1) / kBlockVectors * kBlockVectors;
    std::copy(entries + gathered, entries + gathered + job.Groups[1], entries + job.Second);
    job.PairWeights = static_cast<Int128>(freq[0]) * freq[1];
  } else {
    job.PairWeights = static_cast<Int128>(freq[0]) * (freq[0] - 1) / 2;
  }
  ChooseWeights(job, entries);
  const bool pairs = job.Cross ? job.Groups[0] > 0 && job.Groups[1] > 0 : job.Groups[0] > 1;
  job.Kind = Kernel::kNone;
  if (pairs) ChooseKernel(vectorsize, job, entries, bounds, bounds + vectorsize);
}

void PackJob(int vectorsize, const PairJob& job, const PairEntry* entries, std::uint32_t* packed,
             std::int64_t* minimum) {
  // The vectors lie far apart in memory, so the first pass over them starts
  // each load kAhead vectors early; the second finds them in the cache.
  constexpr int kAhead = 8;
  const int used = UsedPositions(job);
  for (int g = 0; g < std::min(used, kAhead); g++) __builtin_prefetch(entries[g].Vector);
  std::copy(entries[0].Vector, entries[0].Vector + vectorsize, minimum);
  ForEachPosition(job, [&](int g) {
    if (g + kAhead < used) __builtin_prefetch(entries[g + kAhead].Vector);
    const int* x = entries[g].Vector;
    for (int j = 0; j < vectorsize; j++) minimum[j] = std::min<std::int64_t>(minimum[j], x[j]);
  });
  std::uint32_t* words = packed + job.PackedOffset;
  const std::int64_t blocks = (used + kBlockVectors - 1) / kBlockVectors;
  std::fill(words, words + blocks * PackedBlockWords(job.ElementPairs), 0u);
  const bool unitstep = job.Step == 1;
  ForEachPosition(job, [&](int g) {
    const int* x = entries[g].Vector;
    auto scaled = [&](int j) {
      if (j >= vectorsize) return std::uint32_t{0};
      const auto offset = static_cast<std::uint64_t>(x[j] - minimum[j]);
      return static_cast<std::uint32_t>(unitstep ? offset : offset / job.Step);
    };
    std::uint32_t* column =
        words + (g / kBlockVectors) * PackedBlockWords(job.ElementPairs) + g % kBlockVectors;
    for (int k = 0; k < job.ElementPairs; k++) {
      column[static_cast<std::int64_t>(k) * kBlockVectors] =
          scaled(2 * k) | (scaled(2 * k + 1) << 16);
    }
  });
}

}  // namespace pairfigures
