// The number of threads a parallel loop of the modules runs on. Loops whose
// results are exact in any order (integer sums, per-vector slots) take as many
// threads as their work is worth; the figures never depend on it.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

// One thread for less than about 2^20 element operations, then one more per
// 2^20, up to omp_get_max_threads() (OMP_NUM_THREADS, by default every core):
// waking threads for a small loop costs more than it saves.
inline int ThreadsFor(std::int64_t work) {
  const std::int64_t worth = std::max<std::int64_t>(1, work >> 20);
  return static_cast<int>(std::min<std::int64_t>(worth, std::max(1, omp_get_max_threads())));
}
