// A set split among the ranks of the job at cuts drawn from a seed, the same
// on every rank: rank r's records are [Firsts[r], Firsts[r + 1]), empty runs
// included; and the shares the layers take, held or streamed from a file.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cb/codebook.h"
#include "cb/filetype.h"
#include "cb/shares/share.h"
#include "vqstat-mpi/packing.h"
#include "vqstat-mpi/rankshare.h"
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

// Rank r's records under these cuts as a held share (a view into the set:
// never given to FreeRankShare).
inline RankShare HeldShareOf(const Codebook& set, const std::vector<int>& firsts, int r,
                             Codebook& view) {
  const Share share = RankShareOf(set, firsts, r, view);
  RankShare held{};
  CopyCodebookHeader(set, held.Header);
  held.Header.Book = nullptr;
  held.Records = view;
  held.First = share.First;
  held.Count = view.CodebookSize;
  held.Width = ElementWidthOf(view);
  return held;
}

// A streamed share of the file's set on every rank: pieces of one record.
inline void StreamedShareOf(const std::string& path, RankShare& share) {
  ReadRankShare(path.c_str(), path.c_str(), kFileTypeCodebook, MemoryBudget{0, true}, share);
}
