// The number of threads a parallel loop runs on: one rule for every loop of the
// modules and the tools. Loops whose results are exact in any order (integer
// sums, per-vector slots, merged shares) take as many threads as their work is
// worth; the figures never depend on it.
//
// A loop states its size as items times the cost of one item in element
// operations: the work of one element of a distance (a subtract, a multiply, an
// add, a nanosecond or less). kWorkPerThread of them, about a millisecond, pay
// for waking one more thread; waking threads for less costs more than it saves.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <limits>

constexpr std::int64_t kWorkPerThread = std::int64_t{1} << 20;

// The most threads any loop takes: omp_get_max_threads() (OMP_NUM_THREADS, by
// default every core), at least 1. Scratch kept per thread is sized by it.
inline int MaxThreads() { return std::max(1, omp_get_max_threads()); }

// Threads for a loop of items items of cost element operations each (both 0 or
// more): one per kWorkPerThread operations of the whole loop, at least 1, at
// most MaxThreads() and at most limit (a loop that keeps a share per thread
// bounds its threads so that the shares stay small beside the work). The
// product saturates instead of wrapping.
inline int ThreadsFor(std::int64_t items, std::int64_t cost,
                      std::int64_t limit = std::numeric_limits<std::int64_t>::max()) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const std::int64_t work =
      items <= 0 || cost <= 0 ? 0 : (items > kMost / cost ? kMost : items * cost);
  const std::int64_t worth = std::min(work / kWorkPerThread, limit);
  return static_cast<int>(std::clamp<std::int64_t>(worth, 1, MaxThreads()));
}
