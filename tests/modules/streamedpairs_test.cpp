#include "cb/shares/streamedpairs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cb/dissimilarity/dissimilarity.h"
#include "cb/figures/pairing.h"
#include "cb/shares/share.h"
#include "owners.h"
#include "vectorsets.h"

namespace {

// Partitions of every size: empty ones, single records, and one that takes
// most of the set, so that a small budget gathers some partitions together,
// takes others alone and the large one in blocks of pairs; frequencies
// include 0, 2^24 and negative ones.
TEST(StreamedPairs, DissimilaritiesEqualThoseOfTheWholeSet) {
  BalanceGuard balance;
  std::mt19937 rng(5);
  const int n = 400;
  const int partitions = 9;
  Vectors vectors(n, std::vector<int>(2));
  std::vector<int> freqs(n);
  std::vector<int> labels(n);
  for (int i = 0; i < n; ++i) {
    for (int& e : vectors[i]) e = static_cast<int>(rng() % 50);
    freqs[i] = i % 17 == 0 ? 1 << 24 : (i % 11 == 0 ? -1 : static_cast<int>(rng() % 4));
    labels[i] = i % 3 == 0 ? static_cast<int>(rng() % 4) : 7;  // 4, 5, 6 and 8 stay empty
  }
  labels[1] = 5;  // a partition of one record
  OwnedSet set(MakeTrainingSet(vectors, freqs));
  OwnedPartitioning partitioning(MakePartitioning(set, partitions, labels));
  std::vector<double> whole(partitions);
  PartitionDissimilarities(set, partitioning, partitions, whole.data());
  std::vector<PartitionTotals> totals(partitions);
  PartitionTotalsOf(set, nullptr, labels.data(), partitions, totals.data());

  for (const std::int64_t budget : {std::int64_t{1} << 30, std::int64_t{60000}, std::int64_t{0}}) {
    PartitionBuckets buckets;
    CreatePartitionBuckets(buckets, n, partitions, 2, 4, budget);
    for (int first = 0; first < n; first += 13) {
      Codebook view;
      ShareOfSet(set, first, std::min(13, n - first), view);
      AddShareToPartitions(view, labels.data() + first, buckets);
    }
    std::vector<double> streamed(partitions, -1.0);
    DissimilaritiesOfBuckets(buckets, totals.data(), set, streamed.data());
    for (int p = 0; p < partitions; ++p) {
      EXPECT_EQ(std::memcmp(&streamed[p], &whole[p], sizeof(double)), 0)
          << "partition " << p << ", budget " << budget << ": " << streamed[p] << " vs "
          << whole[p];
    }
  }
}

// Entries of 16 MiB (vectors of 2^22 elements of 4 bytes) are read back a few
// at a time, not in a chunk of thousands of entries that no memory holds.
TEST(StreamedPairs, LongVectorsAreReadBackWithinMemory) {
  BalanceGuard balance;
  const int n = 3;
  const int vectorsize = 1 << 22;
  Vectors vectors(n, std::vector<int>(vectorsize));
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < vectorsize; k += 4099) vectors[i][k] = i * 1000 + k % 7;
  }
  const std::vector<int> labels = {0, 1, 0};
  OwnedSet set(MakeTrainingSet(vectors));
  OwnedPartitioning partitioning(MakePartitioning(set, 2, labels));
  std::vector<double> whole(2);
  PartitionDissimilarities(set, partitioning, 2, whole.data());
  std::vector<PartitionTotals> totals(2);
  PartitionTotalsOf(set, nullptr, labels.data(), 2, totals.data());
  PartitionBuckets buckets;
  CreatePartitionBuckets(buckets, n, 2, vectorsize, 4, std::int64_t{64} << 20);
  AddShareToPartitions(set, labels.data(), buckets);
  std::vector<double> streamed(2, -1.0);
  DissimilaritiesOfBuckets(buckets, totals.data(), set, streamed.data());
  EXPECT_EQ(std::memcmp(streamed.data(), whole.data(), 2 * sizeof(double)), 0)
      << streamed[0] << " vs " << whole[0];
}

}  // namespace
