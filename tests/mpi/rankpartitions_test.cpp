// The partition table's dissimilarities of a set split among the ranks, each
// partition gathered on the rank it is dealt to, in one round and in many,
// against the figures of the whole set: equal to the bit, with empty
// partitions, one partition of most of the set and ranks without records;
// held and in buckets, from held shares and a streamed one.
#include "vqstat-mpi/rankpartitions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cb/cbfile.h"
#include "cb/figures/pairing.h"
#include "cb/shares/partitionpairs.h"
#include "owners.h"
#include "rankslices.h"
#include "testsupport.h"
#include "vectorsets.h"
#include "vqstat-mpi/routing.h"

namespace {

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(RankPartitions, DissimilaritiesOverRanksAreTheWholeSets) {
  std::mt19937 rng(21);
  const int n = 150;
  const int partitions = 9;
  std::uniform_int_distribution<int> element(0, 6), freq(0, 3), label(0, partitions - 1);
  Vectors vectors(static_cast<std::size_t>(n), std::vector<int>(3));
  std::vector<int> freqs(static_cast<std::size_t>(n)), labels(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    for (int& e : vectors[static_cast<std::size_t>(i)]) e = element(rng);
    freqs[static_cast<std::size_t>(i)] = freq(rng);
    // Partition 4 holds most of the set, 7 and 8 stay empty.
    const int l = label(rng);
    labels[static_cast<std::size_t>(i)] = l >= 7 ? 4 : (i % 2 == 0 ? 4 : l);
  }
  OwnedSet set(MakeTrainingSet(vectors, freqs));
  std::vector<PartitionTotals> rows(partitions);
  PartitionTotalsOf(set, nullptr, labels.data(), partitions, rows.data());
  std::vector<double> whole(partitions);
  GatheredDissimilarities(set, labels.data(), 0, partitions, whole.data());
  for (std::int64_t round : {0, 40}) {
    SetRoundBytes(round);
    // Held partitions (a budget that holds them) and partitions in buckets (none).
    for (const std::int64_t budget : {std::int64_t{1} << 30, std::int64_t{0}}) {
      for (unsigned seed = 0; seed < 3; ++seed) {
        Codebook view;
        RankShare share = HeldShareOf(set, RankCuts(n, seed), ThisRank(), view);
        std::vector<double> out(partitions);
        DissimilaritiesOverRanks(share, labels.data() + share.First, rows.data(), partitions,
                                 budget, out.data());
        for (int p = 0; p < partitions; ++p)
          EXPECT_EQ(Bits(out[p]), Bits(whole[p])) << p << ", budget " << budget;
      }
    }
    // Streamed from the set's file, a record a piece.
    TempDir dir;
    WriteCodebook(dir.file("set.ts").c_str(), set, 1);
    RankShare share;
    StreamedShareOf(dir.file("set.ts"), share);
    std::vector<double> out(partitions);
    DissimilaritiesOverRanks(share, labels.data() + share.First, rows.data(), partitions, 0,
                             out.data());
    for (int p = 0; p < partitions; ++p) EXPECT_EQ(Bits(out[p]), Bits(whole[p])) << p;
    FreeRankShare(share);
  }
  SetRoundBytes(0);
}

}  // namespace
