// A set split among the ranks of the job at cuts drawn from a seed, the same
// on every rank: rank r's records are [Firsts[r], Firsts[r + 1]), empty runs
// included.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "cb/codebook.h"
#include "cb/shares/share.h"
#include "vqstat-mpi/transport/transport.h"

inline std::vector<int> RankCuts(int n, unsigned seed) {
  const int ranks = RankCount();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> cut(0, n);
  std::vector<int> firsts(static_cast<std::size_t>(ranks) + 1);
  for (int r = 1; r < ranks; ++r) firsts[static_cast<std::size_t>(r)] = cut(rng);
  firsts[static_cast<std::size_t>(ranks)] = n;
  std::sort(firsts.begin(), firsts.end());
  return firsts;
}

// The share of rank r under these cuts, a view into the set.
inline Share RankShareOf(const Codebook& set, const std::vector<int>& firsts, int r,
                         Codebook& view) {
  const auto k = static_cast<std::size_t>(r);
  return ShareOfSet(set, firsts[k], firsts[k + 1] - firsts[k], view);
}
