#include "cb/partitionmoves.h"

#include <omp.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "cb/partition.h"
#include "memctrl/memctrl.h"
#include "owners.h"
#include "storedsets.h"
#include "vectorsets.h"

namespace {

// Rows whose products and sums pass the 64- and 32-bit ranges, negative
// frequencies among them, so only exact wrapping arithmetic agrees.
std::vector<TableRow> WideRows(int count, std::mt19937& rng) {
  std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
  std::uniform_int_distribution<int> small(-3, 9);
  std::vector<TableRow> rows;
  for (int i = 0; i < count; i++) {
    const bool wide = i % 5 == 0;
    rows.push_back({{wide ? any(rng) : small(rng), small(rng), wide ? INT_MAX : i},
                    wide ? any(rng) : 1 + i % 4});
  }
  return rows;
}

// A partitioning of the set in mixed list orders with some vectors in no
// partition.
void Scramble(const Codebook& set, Partitioning& record, int partitions, std::mt19937& rng) {
  std::uniform_int_distribution<int> partition(-1, partitions - 1);
  std::uniform_int_distribution<int> vector(0, set.CodebookSize - 1);
  for (int step = 0; step < 3 * set.CodebookSize; step++) {
    const int p = partition(rng);
    ChangePartition(set, record, p == -1 && step % 4 != 0 ? 0 : p, vector(rng));
  }
}

TEST(PartitionMoves, ThreadsLeaveWhatTheMovesInOrderLeave) {
  BalanceGuard balance;
  std::mt19937 rng(77);
  for (int count : {2, 61, 500}) {
    SetTable table(WideRows(count, rng));
    const Codebook& set = table.set();
    for (int partitions : {1, 3, 17}) {
      std::uniform_int_distribution<int> partition(-1, partitions - 1);
      for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(testing::Message()
                     << count << " vectors, " << partitions << " partitions, round " << round);
        // Round 0 is a first step: everything starts in partition 0 in order.
        OwnedPartitioning start;
        CreateNewPartitioning(start, set, partitions);
        if (round > 0) Scramble(set, start, partitions, rng);
        std::vector<int> nearest(count);
        for (int i = 0; i < count; i++) {
          // Many stay; the others go anywhere, also out of every partition.
          nearest[i] = i % 3 == round % 3 ? start.PartitionIndex[i] : partition(rng);
        }
        OwnedPartitioning expected;
        CreateNewPartitioning(expected, set, partitions);
        CopyPartitioning(start, expected);
        ChangePartitionsInOrder(set, expected, nearest.data());
        for (int threads : {2, 3, 7, 16}) {
          SCOPED_TRACE(testing::Message() << threads << " threads");
          OwnedPartitioning moved;
          CreateNewPartitioning(moved, set, partitions);
          CopyPartitioning(start, moved);
          ChangePartitionsOnThreads(set, moved, nearest.data(), threads);
          EXPECT_TRUE(StateOf(moved) == StateOf(expected));
        }
      }
    }
  }
}

// A new partitioning made of the search results in one pass equals the set-up
// and then the moves: lists, sums that wrap, sizes and the header.
TEST(PartitionMoves, NewPartitioningByNearestIsTheSetUpAndTheMoves) {
  BalanceGuard balance;
  std::mt19937 rng(91);
  for (int count : {0, 1, 2, 61, 500}) {
    SetTable table(WideRows(count, rng), "nearest");
    const Codebook& set = table.set();
    for (int partitions : {1, 3, 17}) {
      std::uniform_int_distribution<int> partition(-1, partitions - 1);
      // Anywhere, also out of every partition; all staying in partition 0;
      // every partition but none left empty where there are vectors enough.
      for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(testing::Message()
                     << count << " vectors, " << partitions << " partitions, round " << round);
        std::vector<int> nearest(count);
        for (int i = 0; i < count; i++)
          nearest[i] = round == 0 ? partition(rng) : round == 1 ? 0 : i % partitions;
        OwnedPartitioning expected;
        CreateNewPartitioning(expected, set, partitions);
        ChangePartitionsInOrder(set, expected, nearest.data());
        for (int threads : {1, 2, 3, 7, 16}) {
          SCOPED_TRACE(testing::Message() << threads << " threads");
          OwnedPartitioning made;
          CreatePartitioningByNearestOnThreads(made, set, partitions, nearest.data(), threads);
          EXPECT_TRUE(StateOf(made) == StateOf(expected));
          EXPECT_EQ(made.NumberOfPartitions, partitions);
          EXPECT_EQ(made.AllocatedPartitions, partitions);
          EXPECT_EQ(made.TrainingSetSize, count);
          EXPECT_EQ(made.VectorSize, expected.VectorSize);
          EXPECT_STREQ(made.VersionString, expected.VersionString);
          EXPECT_STREQ(made.GenerationMethod, "nearest");
        }
        OwnedPartitioning made;
        CreatePartitioningByNearest(made, set, partitions, nearest.data());
        EXPECT_TRUE(StateOf(made) == StateOf(expected));
      }
    }
  }
}

TEST(PartitionMoves, SlotsBeyondThePartitionsInUse) {
  BalanceGuard balance;
  // Fewer partitions than slots: vectors left in the slots beyond, and moves
  // into them, are changed as the plain form changes them.
  std::mt19937 rng(3);
  SetTable table(WideRows(90, rng));
  const Codebook& set = table.set();
  std::uniform_int_distribution<int> partition(-1, 5);
  std::vector<int> nearest(90);
  for (int& n : nearest) n = partition(rng);
  std::vector<int> moves(200);
  for (int& m : moves) m = partition(rng);
  auto make = [&](Partitioning& record) {
    CreateNewPartitioning(record, set, 6);
    for (int step = 0; step < 200; step++) ChangePartition(set, record, moves[step], step % 90);
    IncreaseNumberOfPartitions(record, 4);  // slots 4 and 5 kept as they are
  };
  OwnedPartitioning expected, moved;
  make(expected);
  make(moved);
  ChangePartitionsInOrder(set, expected, nearest.data());
  ChangePartitionsOnThreads(set, moved, nearest.data(), 3);
  EXPECT_TRUE(StateOf(moved) == StateOf(expected));
}

TEST(PartitionMoves, MoveThreadsKeepTheSharesSmall) {
  // One thread for small work and wherever the shares of many partitions
  // would outgrow the set; never more than the runtime offers.
  EXPECT_EQ(MoveThreads(1000, 16, 16), 1);
  EXPECT_EQ(MoveThreads(100000, 100000, 16), 1);
  EXPECT_LE(MoveThreads(1000000, 256, 16), omp_get_max_threads());
  EXPECT_GE(MoveThreads(1000000, 256, 16), std::min(2, omp_get_max_threads()));
}

TEST(PartitionMoves, NewPartitioningSumsOnAnyNumberOfThreads) {
  BalanceGuard balance;
  // Large enough for the set-up to spread over threads: the sums, which pass
  // the 64-bit range and wrap, must still be those of one vector after another.
  std::mt19937 rng(5);
  const int count = 40000;
  const int vectorsize = 64;
  std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
  std::vector<TableRow> rows;
  for (int i = 0; i < count; i++) {
    std::vector<int> elements(vectorsize);
    for (int& e : elements) e = i % 7 == 0 ? any(rng) : i % 256;
    rows.push_back({elements, i % 11 == 0 ? any(rng) : 1 + i % 5});
  }
  SetTable table(rows);
  const Codebook& set = table.set();
  std::vector<std::uint64_t> sums(vectorsize, 0);
  std::uint32_t freq = 0;
  for (int i = 0; i < count; i++) {
    for (int k = 0; k < vectorsize; k++)
      sums[k] += static_cast<std::uint64_t>(std::int64_t{rows[i].freq} * rows[i].elements[k]);
    freq += static_cast<std::uint32_t>(rows[i].freq);
  }
  const int saved = omp_get_max_threads();
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    omp_set_num_threads(threads);
    OwnedPartitioning record;
    CreateNewPartitioning(record, set, 4);
    for (int k = 0; k < vectorsize; k++)
      ASSERT_EQ(static_cast<std::uint64_t>(record.Accumulator[0].Sum[k]), sums[k]) << k;
    EXPECT_EQ(static_cast<std::uint32_t>(record.Accumulator[0].Freq), freq);
    EXPECT_EQ(record.PartitionSize[0], count);
    EXPECT_EQ(record.FirstVector[0], 0);
    bool ascending = true;
    for (int i = 0; i < count; i++)
      ascending = ascending && record.PartitionIndex[i] == 0 &&
                  record.NextVector[i] == (i + 1 < count ? i + 1 : -1);
    EXPECT_TRUE(ascending);
    for (int p = 1; p < 4; p++) EXPECT_EQ(record.PartitionSize[p], 0);
  }
  omp_set_num_threads(saved);
}

}  // namespace
