// The duplicate count of a set split among the ranks, through the exchange of
// every vector to the rank of its group, in one round and in many, packed in
// one pass and in many, equals the count of the whole set: duplicates within a
// rank, across ranks and in ranks without records.
#include "vqstat-mpi/rankduplicates.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "cb/cbfile.h"
#include "owners.h"
#include "rankslices.h"
#include "testsupport.h"
#include "vectorsets.h"

namespace {

Vectors RandomVectors(int n, int d, const std::vector<int>& values, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  Vectors vectors(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(d)));
  for (auto& v : vectors)
    for (int& e : v) e = values[pick(rng)];
  return vectors;
}

TEST(RankDuplicates, CountOverRanksIsTheSetsCount) {
  const struct {
    int n, d;
    std::vector<int> values;
  } sets[] = {
      {400, 3, {0, 1}},                        // mostly duplicates
      {300, 2, {0, 7, 300, 70000, 16777215}},  // every packed width
      {200, 2, {INT_MIN, -1, 0, INT_MAX}},     // four bytes
      {5, 1, {3}},                             // one vector only
      {0, 4, {1}},
  };
  for (const auto& s : sets) {
    OwnedSet set(MakeTrainingSet(RandomVectors(s.n, s.d, s.values, 7)));
    const int whole = DuplicatesInCodebook(set);
    for (unsigned seed = 0; seed < 3; ++seed) {
      for (const auto& [group, pack] : {std::pair<int, int>{0, 0}, {3, 8}, {50, 64}}) {
        SetGroupSizes(group, pack);
        Codebook view;
        RankShare share = HeldShareOf(set, RankCuts(s.n, seed), ThisRank(), view);
        EXPECT_EQ(DuplicatesOverRanks(share, 0), whole)
            << s.n << " vectors, cuts " << seed << ", groups of " << group;
      }
    }
    // Streamed from the set's file, a record a piece (every rank its own copy
    // of the file), beside ranks of held shares.
    TempDir dir;
    set.BytesPerElement = 4;
    WriteCodebook(dir.file("set.ts").c_str(), set, 1);
    for (const auto& [group, pack] : {std::pair<int, int>{0, 0}, {3, 8}}) {
      SetGroupSizes(group, pack);
      RankShare share;
      StreamedShareOf(dir.file("set.ts"), share);
      EXPECT_EQ(DuplicatesOverRanks(share, 0), whole) << s.n << " vectors streamed";
      FreeRankShare(share);
    }
  }
  SetGroupSizes(0, 0);
}

}  // namespace
