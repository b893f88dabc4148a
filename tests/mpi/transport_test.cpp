// The moves of the transport over the ranks of the job: multiword sums carry
// between words, the least record by key keeps its other words, gathers and
// exchanges deliver every rank's records in rank order, uneven and empty
// counts included.
#include "vqstat-mpi/transport/transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cb/dissimilarity/wideint.h"

namespace {

TEST(Transport, SumsWrapAndCarry) {
  const int ranks = RankCount();
  const int r = ThisRank();
  // Words: 2^63 + r wraps; a three-word integer near 2^128 and a negative one.
  std::vector<std::uint64_t> words = {(std::uint64_t{1} << 63) + static_cast<std::uint64_t>(r)};
  SumWords(words.data(), 1);
  std::uint64_t expected = 0;
  for (int k = 0; k < ranks; ++k)
    expected += (std::uint64_t{1} << 63) + static_cast<std::uint64_t>(k);
  EXPECT_EQ(words[0], expected);

  const WideInt<3> big = WideInt<3>::Of(~static_cast<Int128>(0) ^ (static_cast<Int128>(1) << 127));
  const WideInt<3> negative = WideInt<3>::Of(-(r + 1));
  std::vector<std::uint64_t> wide(big.Limb, big.Limb + 3);
  wide.insert(wide.end(), negative.Limb, negative.Limb + 3);
  SumWideIntegers(wide.data(), 2, 3);
  WideInt<3> sumbig, sumnegative;
  for (int k = 0; k < ranks; ++k) {
    sumbig += big;
    sumnegative += WideInt<3>::Of(-(k + 1));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(wide[static_cast<std::size_t>(i)], sumbig.Limb[i]) << i;
    EXPECT_EQ(wide[static_cast<std::size_t>(3 + i)], sumnegative.Limb[i]) << i;
  }
}

TEST(Transport, LeastRecordsByKey) {
  const int ranks = RankCount();
  const auto r = static_cast<std::uint64_t>(ThisRank());
  const auto last = static_cast<std::uint64_t>(ranks - 1);
  // Record 0: least first word on rank 0; record 1: first words tie, the
  // second decides for the last rank; record 2: the key ties everywhere.
  std::vector<std::uint64_t> words = {r, 0, 100 + r, 5, last - r, 200 + r, 7, 7, 42};
  LeastRecords(words.data(), 3, 3, 2);
  EXPECT_EQ(words, (std::vector<std::uint64_t>{0, 0, 100, 5, 0, 200 + last, 7, 7, 42}));
}

TEST(Transport, GathersAndExchangesInRankOrder) {
  const int ranks = RankCount();
  const int r = ThisRank();
  // Rank k gives k records (rank 0 none), each its rank and place.
  std::vector<int> mine;
  for (int i = 0; i < r; ++i) mine.insert(mine.end(), {r, i});
  std::vector<std::int64_t> counts(static_cast<std::size_t>(ranks));
  const std::int64_t total = GatherCounts(r, counts.data());
  std::vector<int> all(static_cast<std::size_t>(2 * total) + 1);
  GatherRecords(mine.data(), r, 8, counts.data(), all.data());
  std::vector<int> expected;
  for (int k = 0; k < ranks; ++k)
    for (int i = 0; i < k; ++i) expected.insert(expected.end(), {k, i});
  all.pop_back();
  EXPECT_EQ(all, expected);

  // Rank k sends (k + 2t) % 3 records to rank t, each (k, t, place).
  std::vector<std::int64_t> sendcounts(static_cast<std::size_t>(ranks));
  std::vector<int> send;
  for (int t = 0; t < ranks; ++t) {
    sendcounts[static_cast<std::size_t>(t)] = (r + 2 * t) % 3;
    for (int i = 0; i < (r + 2 * t) % 3; ++i) send.insert(send.end(), {r, t, i});
  }
  std::vector<std::int64_t> receivecounts(static_cast<std::size_t>(ranks));
  ExchangeCounts(sendcounts.data(), receivecounts.data());
  std::vector<int> arrived, wanted;
  for (int k = 0; k < ranks; ++k) {
    EXPECT_EQ(receivecounts[static_cast<std::size_t>(k)], (k + 2 * r) % 3);
    for (int i = 0; i < (k + 2 * r) % 3; ++i) wanted.insert(wanted.end(), {k, r, i});
  }
  arrived.resize(wanted.size() + 1);
  send.push_back(0);
  ExchangeRecords(send.data(), sendcounts.data(), 12, arrived.data(), receivecounts.data());
  arrived.pop_back();
  EXPECT_EQ(arrived, wanted);
}

}  // namespace
