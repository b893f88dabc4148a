// The records the phases of the pair figures hand on to each other: the jobs
// (one partition's pairs within a group of vectors, or between two groups), the
// items their pairs are split into, and the scratch of one computation, which
// owns every block it uses. Inside the module only; the interface is
// dissimilarity.h.
//
// A job's vectors are placed at positions: side 0's distinct vectors at
// 0 .. Groups[0]-1 and, for a job between two groups, side 1's at Second ..
// Second + Groups[1] - 1, Second a multiple of kBlockVectors. A job's pairs are
// then (u, v) with u < min(v, Groups[0]): for pairs within one group every u < v
// of side 0, for pairs between two groups every u of side 0 with every v of
// side 1. Equal vectors of one side are counted once with their summed
// frequency; their pairs, at distance 0, add to the weights only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cb/dissimilarity/distancemoments.h"
#include "cb/dissimilarity/pairdistance.h"
#include "cb/dissimilarity/wideint.h"
#include "memctrl/counted.h"

namespace pairfigures {

// Scratch blocks, counted by the memory accounting under "modules/cb", their
// numbers not cleared first: every phase writes what it later reads, and the
// large ones are first written on the threads that use them.
template <typename T>
using Scratch = UnclearedVector<T, "modules/cb">;

// How the squared distances of a job are formed.
enum class Kernel {
  kNone,     // no pair at a distance that can be above 0
  kPacked,   // elements offset and scaled into 0..32767, sums below 2^32: SIMD blocks
  kWide64,   // exact 64-bit sums over the elements
  kWide128,  // exact 128-bit sums (extreme elements in long vectors)
};

// How the pair weights, products of two summed frequencies, are held.
enum class Weights {
  kNarrow,     // no negative frequency, every summed frequency below 2^31
  kSigned64,   // absolute summed frequencies below 2^31 in all: products below 2^62
  kSigned128,  // anything else
};

// A vector gathered for its pairs, with its frequency; after planning, a
// distinct vector of its side with the summed frequency of its copies.
struct PairEntry {
  const int* Vector;
  std::int64_t Freq;
};

struct PairJob {
  int Partition;        // whose figures the job adds to
  bool Cross;           // pairs between two groups, else within one
  std::int64_t Offset;  // of the job's positions in the entries
  int Members[2];       // entries gathered per side
  int Groups[2];        // distinct vectors per side
  int Second;           // position of side 1's first vector
  Int128 PairWeights;   // of all the job's pairs, those of copies included
  Kernel Kind;
  Weights WeightKind;
  bool UnitWeights;         // every distinct vector of frequency 1
  std::uint64_t Step;       // kPacked: gcd of all element offsets from their minimum
  std::uint64_t MaxScaled;  // kPacked: bound of the squared distances / Step^2
  int ElementPairs;         // kPacked: words per vector
  std::int64_t PackedOffset;
};

// Positions a job's entries take before planning (side 1 gathered after side
// 0's entries rounded up to a whole block) and, after it, positions that
// carry vectors (the end of side 1, or of side 0).
std::int64_t GatheredPositions(const PairJob& job);
inline int UsedPositions(const PairJob& job) {
  return job.Cross ? job.Second + job.Groups[1] : job.Groups[0];
}

// Pairs (u, v) of one job with v in [Begin, End) and u < min(v, Groups[0]).
struct WorkItem {
  int Job;
  int Begin;  // a multiple of kBlockVectors
  int End;
  std::int64_t Pairs;
  bool Dense;  // counted in the thread's histogram of squared distances
  DistanceMoments Moments;
};

constexpr int kRowsPerCall = 64;

struct ThreadScratch {
  MomentAccumulator Accumulator;
  std::uint32_t Distances[kRowsPerCall * kBlockVectors];
};

// Everything one computation holds, freed with it.
struct PairScratch {
  Scratch<PairJob> Jobs;
  Scratch<PairEntry> Entries;
  Scratch<std::int64_t> Bounds;  // per planning thread, 2 x VectorSize
  Scratch<std::uint32_t> Packed;
  Scratch<WorkItem> Items;
  Scratch<std::int64_t> Order;  // items by falling pair count
  Scratch<std::uint64_t> Histograms;
  std::int64_t HistogramWords = 0;  // per thread
  std::int64_t AllPairs = 0;        // of all jobs
  Scratch<ThreadScratch> Threads;
};

// Planning: sorts each side of job, merges equal vectors, moves side 1 to
// Second and chooses the kernel and the weights; bounds holds 2 x vectorsize.
void PlanJob(int vectorsize, PairJob& job, PairEntry* entries, std::int64_t* bounds);

// Packs a kPacked job's vectors at their positions: (element - minimum) /
// Step, two elements per word; minimum holds vectorsize values.
void PackJob(int vectorsize, const PairJob& job, const PairEntry* entries, std::uint32_t* packed,
             std::int64_t* minimum);

// Histogram bytes a Dense item of the job needs, a whole number of 64-bit words.
std::int64_t HistogramBytes(const PairJob& job);
// Whether an item of the job with the given pairs is counted in a histogram.
bool CountsInHistogram(const PairJob& job, std::int64_t pairs);

// The item's moments, from its pairs; a Dense item uses histogram and leaves
// it clear.
void RunItem(int vectorsize, const PairJob& job, const PairEntry* entries,
             const std::uint32_t* packed, WorkItem& item, ThreadScratch& scratch, void* histogram);

}  // namespace pairfigures
