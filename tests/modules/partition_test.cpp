/*
 * Builds small training sets with known frequencies, runs the partitioning operations on them and
 * compares the resulting lists, sizes, frequencies and weighted sums with values worked out by
 * hand or recomputed. A new record starts with every vector in partition 0, so most tests first
 * move vectors with ChangePartition to reach the layout they need. Because a move puts the vector
 * at the head of its new list, the expected member lists depend on the order of the moves.
 * ExpectConsistent then recomputes the totals from the set itself, which catches a list and its
 * stored sums drifting apart. Invalid input is tested through the exit code and the error message.
 */
#include "cb/partition.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cb/partitionmoves.h"
#include "memctrl/memctrl.h"
#include "owners.h"
#include "storedsets.h"
#include "testsupport.h"
#include "vectorsets.h"

namespace {

// Copies the VectorSize elements out of the raw Sum array, so that two sums can be compared, and
// printed on failure, as whole vectors.
std::vector<std::int64_t> Sums(const Partitioning& record, int p) {
  const std::int64_t* sum = record.Accumulator[p].Sum;
  return std::vector<std::int64_t>(sum, sum + record.VectorSize);
}

// Every list holds exactly the vectors whose PartitionIndex names it, and the
// sizes, frequencies and sums of every slot are those of its members.
void ExpectConsistent(const Codebook& set, const Partitioning& record) {
  // The loops below index the set with vector numbers from the record, so both must cover the same
  // vectors. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(record.TrainingSetSize, set.CodebookSize);
  std::vector<int> seen(set.CodebookSize, 0);
  // Only partitions in use are walked. A vector left in a slot at or beyond NumberOfPartitions is
  // never seen and fails the last loop, so the helper does not suit a record just reduced below an
  // occupied slot.
  for (int p = 0; p < record.NumberOfPartitions; p++) {
    SCOPED_TRACE(testing::Message() << "partition " << p);
    std::vector<std::int64_t> sum(record.VectorSize, 0);
    int freq = 0;
    std::vector<int> members = Members(record, p);
    for (int v : members) {
      // This also catches a vector marked -1 that is still linked into a list, since p is never
      // negative.
      ASSERT_EQ(record.PartitionIndex[v], p) << "vector " << v;
      seen[v]++;
      // Freq is widened before the multiplication, so the product is formed in 64 bits and not in
      // int.
      for (int k = 0; k < record.VectorSize; k++)
        sum[k] += std::int64_t{set.Book[v].Freq} * set.Book[v].Vector[k];
      freq += set.Book[v].Freq;
    }
    EXPECT_EQ(record.PartitionSize[p], static_cast<int>(members.size()));
    EXPECT_EQ(record.Accumulator[p].Freq, freq);
    EXPECT_EQ(Sums(record, p), sum);
  }
  for (int v = 0; v < set.CodebookSize; v++) {
    // A count of 0 means the vector is missing from the list its index names, and 2 that it is
    // linked twice. Vectors with index -1 belong to no list and are passed over.
    if (record.PartitionIndex[v] != -1) {
      EXPECT_EQ(seen[v], 1) << "vector " << v;
    }
  }
}

// An empty slot is more than an empty list: size, frequency and each element of the sum must be 0
// as well, because later moves add to what is there.
void ExpectEmptySlot(const Partitioning& record, int p) {
  SCOPED_TRACE(testing::Message() << "slot " << p);
  EXPECT_EQ(record.FirstVector[p], -1);
  EXPECT_EQ(record.PartitionSize[p], 0);
  EXPECT_EQ(record.Accumulator[p].Freq, 0);
  EXPECT_EQ(Sums(record, p), std::vector<std::int64_t>(record.VectorSize, 0));
}

// Four 2-element vectors with frequencies 1 to 4.
SetTable FourVectors() {
  // The differing frequencies make a sum that ignores them come out wrong, and the one negative
  // element checks signed sums. "demo" is the name that CreateNewPartitioning hands on as
  // GenerationMethod.
  return SetTable({{{1, 10}, 1}, {{2, -20}, 2}, {{3, 30}, 3}, {{4, 40}, 4}}, "demo");
}

TEST(Partitioning, CreateThenChange) {
  SetTable table = FourVectors();
  const Codebook& set = table.set();
  // Locals are destroyed in reverse order, so the record goes before the guard and the table after
  // it.
  BalanceGuard balance;
  OwnedPartitioning record;
  CreateNewPartitioning(record, set, 3);
  EXPECT_STREQ(record.VersionString, "VQ PARTITIONING 2.0");
  EXPECT_STREQ(record.GenerationMethod, "demo");
  EXPECT_EQ(record.NumberOfPartitions, 3);
  EXPECT_EQ(record.AllocatedPartitions, 3);
  EXPECT_EQ(record.TrainingSetSize, 4);
  EXPECT_EQ(record.VectorSize, 2);
  EXPECT_EQ(Members(record, 0), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(record.PartitionSize[0], 4);
  EXPECT_EQ(record.Accumulator[0].Freq, 10);
  // Each vector counts as often as its frequency: 1*1 + 2*2 + 3*3 + 4*4 = 30, and 1*10 - 2*20 +
  // 3*30 + 4*40 = 220.
  EXPECT_EQ(Sums(record, 0), (std::vector<std::int64_t>{1 + 4 + 9 + 16, 10 - 40 + 90 + 160}));
  ExpectEmptySlot(record, 1);
  ExpectEmptySlot(record, 2);
  ExpectConsistent(set, record);

  // The arguments are the new partition and then the vector. Vector 1 takes its frequency 2 and
  // its share {2*2, 2*-20} = {4, -40} along, so partition 0 drops from 10 to 8.
  ChangePartition(set, record, 2, 1);
  EXPECT_EQ(Members(record, 0), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(record.PartitionSize[0], 3);
  EXPECT_EQ(record.Accumulator[0].Freq, 8);
  EXPECT_EQ(Members(record, 2), (std::vector<int>{1}));
  EXPECT_EQ(record.Accumulator[2].Freq, 2);
  EXPECT_EQ(Sums(record, 2), (std::vector<std::int64_t>{4, -40}));
  ExpectConsistent(set, record);

  // Into the partition it is in: same sums, now at the head.
  ChangePartition(set, record, 0, 3);
  EXPECT_EQ(Members(record, 0), (std::vector<int>{3, 0, 2}));
  EXPECT_EQ(record.Accumulator[0].Freq, 8);
  ExpectConsistent(set, record);

  // Out of every partition: its share leaves the sums.
  ChangePartition(set, record, -1, 0);
  EXPECT_EQ(record.PartitionIndex[0], -1);
  EXPECT_EQ(record.NextVector[0], -1);
  EXPECT_EQ(Members(record, 0), (std::vector<int>{3, 2}));
  // Vectors 3 and 2 remain, with frequencies 4 + 3 = 7.
  EXPECT_EQ(record.Accumulator[0].Freq, 7);
  ExpectConsistent(set, record);
  // And back in: into an empty partition.
  ChangePartition(set, record, 1, 0);
  EXPECT_EQ(Members(record, 1), (std::vector<int>{0}));
  ExpectConsistent(set, record);

  // The last member of a partition leaves: its sums are back at 0.
  ChangePartition(set, record, 0, 1);
  ExpectEmptySlot(record, 2);
  ExpectConsistent(set, record);
}

// Partition 0 = {0}, 1 = list 1, 2 and 2 = list 3, 4.
void MakeJoinExample(const Codebook& set, Partitioning& record) {
  // Within each partition the vectors are moved in last to first, as each one goes in at the head:
  // moving 2 and then 1 gives the list 1, 2.
  CreateNewPartitioning(record, set, 3);
  ChangePartition(set, record, 1, 2);
  ChangePartition(set, record, 1, 1);
  ChangePartition(set, record, 2, 4);
  ChangePartition(set, record, 2, 3);
  ASSERT_EQ(Members(record, 0), (std::vector<int>{0}));
  ASSERT_EQ(Members(record, 1), (std::vector<int>{1, 2}));
  ASSERT_EQ(Members(record, 2), (std::vector<int>{3, 4}));
}

TEST(Partitioning, JoinPartitions) {
  SetTable table({{{5}, 1}, {{6}, 2}, {{7}, 3}, {{8}, 4}, {{9}, 5}});
  const Codebook& set = table.set();
  BalanceGuard balance;

  {
    // The last partition moves into the freed number, its list reversed.
    OwnedPartitioning record;
    MakeJoinExample(set, record);
    // The first number is the target and the second the source. The source's list follows the
    // target's own members in unchanged order, and partition 2 then takes over number 1 so that
    // the numbers in use stay without a gap.
    JoinPartitions(set, record, 0, 1);
    EXPECT_EQ(record.NumberOfPartitions, 2);
    EXPECT_EQ(Members(record, 0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Members(record, 1), (std::vector<int>{4, 3}));
    ExpectEmptySlot(record, 2);
    ExpectConsistent(set, record);
    // The same total as for a fresh record with three slots: joining lowers NumberOfPartitions but
    // keeps the emptied slot.
    EXPECT_EQ(balance.Added(), 3 + 5);
  }
  {
    // Source is the last partition: it is only emptied.
    OwnedPartitioning record;
    MakeJoinExample(set, record);
    JoinPartitions(set, record, 1, 2);
    EXPECT_EQ(record.NumberOfPartitions, 2);
    EXPECT_EQ(Members(record, 0), (std::vector<int>{0}));
    EXPECT_EQ(Members(record, 1), (std::vector<int>{1, 2, 3, 4}));
    ExpectEmptySlot(record, 2);
    ExpectConsistent(set, record);
  }
  {
    // Target is the last partition: the merged members move on to the source's number.
    OwnedPartitioning record;
    MakeJoinExample(set, record);
    JoinPartitions(set, record, 2, 0);
    EXPECT_EQ(record.NumberOfPartitions, 2);
    // The merged list is 3, 4, 0; moving it from number 2 to number 0 reverses it to 0, 4, 3.
    EXPECT_EQ(Members(record, 0), (std::vector<int>{0, 4, 3}));
    EXPECT_EQ(Members(record, 1), (std::vector<int>{1, 2}));
    ExpectEmptySlot(record, 2);
    ExpectConsistent(set, record);
  }
  {
    // Into an empty target.
    OwnedPartitioning record;
    MakeJoinExample(set, record);
    // Partition 0 gives up its only vector, which goes to the head of partition 1, so the source
    // list is 0, 1, 2.
    ChangePartition(set, record, 1, 0);
    JoinPartitions(set, record, 0, 1);
    EXPECT_EQ(Members(record, 0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Members(record, 1), (std::vector<int>{4, 3}));
    ExpectConsistent(set, record);
  }
}

TEST(Partitioning, IncreaseNumberOfPartitions) {
  SetTable table = FourVectors();
  const Codebook& set = table.set();
  BalanceGuard balance;
  OwnedPartitioning record;
  CreateNewPartitioning(record, set, 3);
  ChangePartition(set, record, 1, 2);
  ChangePartition(set, record, 2, 0);
  // Kept to show that a change within the existing slots does not replace the arrays.
  int* first = record.FirstVector;

  // Within the slots: only the number in use changes.
  IncreaseNumberOfPartitions(record, 2);
  EXPECT_EQ(record.NumberOfPartitions, 2);
  EXPECT_EQ(record.AllocatedPartitions, 3);
  EXPECT_EQ(record.FirstVector, first);
  EXPECT_EQ(Members(record, 2), (std::vector<int>{0}));  // not emptied
  // Slot 2 is taken back into use before the record grows. It still holds vector 0, and growing
  // straight from 2 would empty it, as the next test shows.
  IncreaseNumberOfPartitions(record, 3);
  EXPECT_EQ(record.NumberOfPartitions, 3);
  EXPECT_EQ(balance.Added(), 5 + 3);

  // Growing: partitions in use keep lists, sums and sizes; new slots are empty.
  std::int64_t* sum1 = record.Accumulator[1].Sum;
  IncreaseNumberOfPartitions(record, 6);
  EXPECT_EQ(record.NumberOfPartitions, 6);
  EXPECT_EQ(record.AllocatedPartitions, 6);
  // The sum array itself is kept while the slots grow, so a pointer to the sum of a partition in
  // use stays valid.
  EXPECT_EQ(record.Accumulator[1].Sum, sum1);
  EXPECT_EQ(Members(record, 0), (std::vector<int>{1, 3}));
  EXPECT_EQ(Members(record, 1), (std::vector<int>{2}));
  EXPECT_EQ(Members(record, 2), (std::vector<int>{0}));
  for (int p = 3; p < 6; p++) ExpectEmptySlot(record, p);
  ExpectConsistent(set, record);
  // Three more slots add three to the total; the other five do not change in number.
  EXPECT_EQ(balance.Added(), 5 + 6);

  // The grown record is usable.
  ChangePartition(set, record, 5, 3);
  EXPECT_EQ(Members(record, 5), (std::vector<int>{3}));
  ExpectConsistent(set, record);
}

TEST(Partitioning, IncreaseNumberOfPartitionsReusesTheSlotsItHas) {
  SetTable table = FourVectors();
  const Codebook& set = table.set();
  BalanceGuard balance;
  OwnedPartitioning record;
  CreateNewPartitioning(record, set, 3);
  ChangePartition(set, record, 1, 2);
  IncreaseNumberOfPartitions(record, 2);
  // Slot 2 is out of use; whatever it holds, growing empties it in its own
  // Sum array and makes new arrays only for the slots beyond it.
  std::int64_t* sum2 = record.Accumulator[2].Sum;
  // These values contradict the rest of the record on purpose: vector 3 really is in partition 0.
  // Growing must overwrite them without following the stale list head, or vector 3 would be lost
  // from its own list.
  sum2[0] = 99;
  sum2[1] = -99;
  record.Accumulator[2].Freq = 5;
  record.PartitionSize[2] = 1;
  record.FirstVector[2] = 3;
  IncreaseNumberOfPartitions(record, 5);
  EXPECT_EQ(record.NumberOfPartitions, 5);
  EXPECT_EQ(record.AllocatedPartitions, 5);
  EXPECT_EQ(record.Accumulator[2].Sum, sum2);
  for (int p = 2; p < 5; p++) ExpectEmptySlot(record, p);
  EXPECT_EQ(Members(record, 1), (std::vector<int>{2}));
  ExpectConsistent(set, record);
  EXPECT_EQ(balance.Added(), 5 + 5);
}

TEST(Partitioning, PutAllInOwnPartition) {
  SetTable table = FourVectors();
  const Codebook& set = table.set();
  BalanceGuard balance;
  OwnedPartitioning record;
  // Two slots for four vectors, so the call has to grow the record as well as spread the vectors.
  CreateNewPartitioning(record, set, 2);
  ChangePartition(set, record, 1, 3);
  PutAllInOwnPartition(set, record);
  EXPECT_EQ(record.NumberOfPartitions, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(Members(record, i), (std::vector<int>{i}));
    EXPECT_EQ(record.PartitionSize[i], 1);
  }
  EXPECT_EQ(Sums(record, 1), (std::vector<std::int64_t>{4, -40}));
  ExpectConsistent(set, record);
}

TEST(Partitioning, CopyPartitioning) {
  SetTable table = FourVectors();
  const Codebook& set = table.set();
  BalanceGuard balance;
  OwnedPartitioning source;
  CreateNewPartitioning(source, set, 2);
  ChangePartition(set, source, 1, 2);
  OwnedPartitioning destination;
  CreateNewPartitioning(destination, set, 4);
  ChangePartition(set, destination, 3, 0);  // slot 3 must end empty
  // Both records got "demo" from the same set, so only a changed name can show that the copy
  // carries it over.
  std::strcpy(source.GenerationMethod, "copied");
  int* first = destination.FirstVector;
  CopyPartitioning(source, destination);
  EXPECT_EQ(destination.NumberOfPartitions, 2);
  // The destination keeps its own four slots and arrays; only the number in use follows the
  // source.
  EXPECT_EQ(destination.AllocatedPartitions, 4);
  EXPECT_EQ(destination.FirstVector, first);
  EXPECT_STREQ(destination.GenerationMethod, "copied");
  EXPECT_EQ(Members(destination, 0), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(Members(destination, 1), (std::vector<int>{2}));
  ExpectEmptySlot(destination, 2);
  ExpectEmptySlot(destination, 3);
  ExpectConsistent(set, destination);

  // Exactly as many slots as partitions in use is enough.
  OwnedPartitioning exact;
  CreateNewPartitioning(exact, set, 2);
  // What counts is the source's partitions in use, here 2, and not its 4 allocated slots.
  CopyPartitioning(destination, exact);
  EXPECT_EQ(Members(exact, 1), (std::vector<int>{2}));
}

TEST(PartitioningDeathTest, CopyPartitioningChecks) {
  SetTable table = FourVectors();
  SetTable other({{{1, 2}, 1}});
  // Four vectors like the table's, but of three elements, so only the vector size can give this
  // set away.
  SetTable wide({{{1, 2, 3}, 1}, {{1, 2, 3}, 1}, {{1, 2, 3}, 1}, {{1, 2, 3}, 1}});
  OwnedPartitioning source, small, foreign, widerecord;
  CreateNewPartitioning(source, table.set(), 3);
  CreateNewPartitioning(small, table.set(), 2);
  CreateNewPartitioning(foreign, other.set(), 3);
  CreateNewPartitioning(widerecord, wide.set(), 3);
  EXPECT_EXIT(CopyPartitioning(source, small), testing::ExitedWithCode(255),
              Exactly("ERROR: Destination partitioning is too small (3 -> 2).\n"));
  EXPECT_EXIT(CopyPartitioning(source, foreign), testing::ExitedWithCode(255),
              Exactly("ERROR: Partitionings are not for same training set.\n"));
  EXPECT_EXIT(CopyPartitioning(source, widerecord), testing::ExitedWithCode(255),
              Exactly("ERROR: Partitionings are not for same training set.\n"));
  // The size is tested first.
  FreePartitioning(foreign);
  CreateNewPartitioning(foreign, other.set(), 1);
  EXPECT_EXIT(CopyPartitioning(source, foreign), testing::ExitedWithCode(255),
              Exactly("ERROR: Destination partitioning is too small (3 -> 1).\n"));
}

TEST(Partitioning, ChangePartitionsEqualsChangePartitionInTurn) {
  std::mt19937 rng(4242);
  std::vector<TableRow> rows;
  for (int i = 0; i < 60; i++) rows.push_back({{i % 7, 3 - i, i * i}, 1 + i % 4});
  SetTable table(rows);
  const Codebook& set = table.set();
  std::uniform_int_distribution<int> partition(-1, 5);
  std::uniform_int_distribution<int> vector(0, 59);
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    // Lists in a mixed order, some vectors in no partition.
    OwnedPartitioning sequential;
    CreateNewPartitioning(sequential, set, 6);
    for (int step = 0; step < 150; step++) {
      int p = partition(rng);
      // A drawn -1 is kept only on every third step and otherwise becomes 0, so that some vectors,
      // but not too many, end up in no partition.
      ChangePartition(set, sequential, p == -1 && step % 3 != 0 ? 0 : p, vector(rng));
    }
    OwnedPartitioning bulk;
    CreateNewPartitioning(bulk, set, 6);
    CopyPartitioning(sequential, bulk);
    std::vector<int> nearest(60);
    for (int i = 0; i < 60; i++) {
      // Many stay where they are; the others go anywhere, also out of every partition.
      nearest[i] = i % 3 == round % 3 ? sequential.PartitionIndex[i] : partition(rng);
    }
    for (int i = 0; i < 60; i++) {
      // Vectors that stay must be skipped here, because ChangePartition would move them to the
      // head of their list even within the same partition. The bulk form therefore has to leave
      // them in place and apply the others in ascending order.
      if (nearest[i] != sequential.PartitionIndex[i])
        ChangePartition(set, sequential, nearest[i], i);
    }
    ChangePartitions(set, bulk, nearest.data());
    EXPECT_TRUE(StateOf(bulk) == StateOf(sequential));
    ExpectConsistent(set, bulk);
  }
}

TEST(Partitioning, PartitionCentroid) {
  SetTable table({{{3, -1}, 1}, {{4, -2}, 1}, {{9, 9}, 5}});
  const Codebook& set = table.set();
  OwnedPartitioning record;
  CreateNewPartitioning(record, set, 6);
  ChangePartition(set, record, 1, 0);
  ChangePartition(set, record, 1, 1);
  ASSERT_EQ(Sums(record, 1), (std::vector<std::int64_t>{7, -3}));
  // The 100s and the 77 are values the result cannot contain, so an element or mean left unwritten
  // shows up.
  int elements[2] = {100, 100};
  BookNode node = {elements, 77, 0, nullptr};
  PartitionCentroid(record, 1, node);
  EXPECT_EQ(elements[0], 4);   // 3.5 + 0.5
  EXPECT_EQ(elements[1], -1);  // -1.5 + 0.5
  EXPECT_EQ(node.Freq, 2);
  EXPECT_EQ(node.VectorMean, 2);  // (4 - 1) / 2 + 0.5

  // The update of an empty partition touches only the frequency.
  elements[0] = 11;
  elements[1] = 12;
  node.VectorMean = 13;
  node.Freq = 14;
  UpdateCentroid(record, 5, node);
  EXPECT_EQ(elements[0], 11);
  EXPECT_EQ(elements[1], 12);
  EXPECT_EQ(node.VectorMean, 13);
  EXPECT_EQ(node.Freq, 0);
  // Partition 0 holds only vector 2, with frequency 5: 45 / 5 = 9 for both elements, and so for
  // the mean.
  UpdateCentroid(record, 0, node);
  EXPECT_EQ(elements[0], 9);
  EXPECT_EQ(node.Freq, 5);
  EXPECT_EQ(node.VectorMean, 9);

  // Unlike UpdateCentroid, PartitionCentroid ends the program on an empty partition, where the
  // mean would be a division by zero.
  EXPECT_EXIT(PartitionCentroid(record, 5, node), testing::ExitedWithCode(255),
              Exactly("ERROR: PartitionCentroid Pindex=5 CCFreq=0\n"));
}

TEST(Partitioning, CentroidBeyondTheElementRangeSaturates) {
  // A negative frequency lets the weighted mean leave the 32-bit range.
  SetTable table({{{INT_MAX, INT_MIN}, 2}, {{INT_MIN, INT_MAX}, -1}});
  // The frequencies add up to 1, so the means are the sums: 2*INT_MAX - INT_MIN = 6442450942 and
  // 2*INT_MIN - INT_MAX = -6442450943, both far outside int.
  OwnedPartitioning record;
  CreateNewPartitioning(record, table.set(), 1);
  int elements[2] = {0, 0};
  BookNode node = {elements, 0, 0, nullptr};
  PartitionCentroid(record, 0, node);
  EXPECT_EQ(elements[0], INT_MAX);
  EXPECT_EQ(elements[1], INT_MIN);
  EXPECT_EQ(node.Freq, 1);
}

TEST(Partitioning, NoVectors) {
  SetTable table({});
  BalanceGuard balance;
  OwnedPartitioning record;
  // A set without vectors is accepted; even partition 0, which otherwise receives them all, then
  // starts as an empty slot.
  CreateNewPartitioning(record, table.set(), 2);
  EXPECT_EQ(record.TrainingSetSize, 0);
  ExpectEmptySlot(record, 0);
  ExpectEmptySlot(record, 1);
}

TEST(PartitioningDeathTest, NoPartitions) {
  SetTable table = FourVectors();
  OwnedPartitioning record;
  for (int n : {0, -3}) {
    SCOPED_TRACE(n);
    // The exit happens in the death test's child process, so the record here stays unfilled and
    // serves both values.
    EXPECT_EXIT(CreateNewPartitioning(record, table.set(), n), testing::ExitedWithCode(255),
                Exactly("ERROR: Number of partitions should be at least 1 (was " +
                        std::to_string(n) + ").\n"));
  }
}

TEST(Partitioning, ExtremeSumsReturnToZero) {
  // The sums of these products pass the 64-bit range; taking the vectors out
  // again still leaves exact zeros.
  SetTable table({{{INT_MAX, INT_MIN}, INT_MAX},
                  {{INT_MAX, INT_MIN}, INT_MAX},
                  {{INT_MAX, INT_MIN}, INT_MAX}});
  const Codebook& set = table.set();
  OwnedPartitioning record;
  // Three times INT_MAX*INT_MAX is about 1.38e19, above the 64-bit limit of about 9.22e18, and the
  // frequencies pass 32 bits too. Only wrapping arithmetic, where each subtraction undoes its
  // addition, gets back to 0. ExpectConsistent is not used because its own plain signed sums would
  // overflow on these rows.
  CreateNewPartitioning(record, set, 2);
  for (int v = 0; v < 3; v++) ChangePartition(set, record, 1, v);
  ExpectEmptySlot(record, 0);
  for (int v = 0; v < 3; v++) ChangePartition(set, record, -1, v);
  ExpectEmptySlot(record, 1);
}

}  // namespace
