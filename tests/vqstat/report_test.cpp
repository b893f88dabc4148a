#include "report.h"
#include "dissimilarity.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

// A set of one-dimensional-row vectors held in the test's own storage.
struct TestSet {
  std::vector<std::vector<int>> vectors;
  std::vector<BookNode> nodes;
  Codebook set{};

  TestSet(std::vector<std::vector<int>> v, const std::vector<int>& freqs) : vectors(std::move(v)) {
    for (std::size_t i = 0; i < vectors.size(); i++) {
      nodes.push_back(BookNode{vectors[i].data(), 0, freqs[i], nullptr});
    }
    set.BlockSizeX = static_cast<int>(vectors[0].size());
    set.BlockSizeY = 1;
    set.CodebookSize = static_cast<int>(vectors.size());
    set.AllocatedSize = set.CodebookSize;
    set.Book = nodes.data();
    for (int f : freqs) set.TotalFreq += f;
  }
};

// Every training vector in partition 0, listed in index order.
struct OnePartition {
  std::vector<int> index, next;
  int first = 0;
  int size;
  Partitioning record{};

  explicit OnePartition(int n) : index(n, 0), next(n), size(n) {
    for (int i = 0; i < n; i++) next[i] = i + 1 < n ? i + 1 : -1;
    record.NumberOfPartitions = 1;
    record.TrainingSetSize = n;
    record.PartitionIndex = index.data();
    record.NextVector = next.data();
    record.FirstVector = &first;
    record.PartitionSize = &size;
  }
};

TEST(ElementWidth, DigitsOfMaxValueWithSign) {
  const struct {
    int maxvalue;
    int width;
  } cases[] = {{9, 1},   {10, 2},  {255, 3},         {1000, 4},       {0, 1},
               {-5, 2},  {-10, 3}, {INT_MAX, 10},    {INT_MIN, 11},   {1, 1}};
  for (const auto& c : cases) EXPECT_EQ(ElementWidth(c.maxvalue), c.width) << c.maxvalue;
}

TEST(Dissimilarity, EntriesThatMakeNoPairGiveZero) {
  // One copy in all: the frequencies 1 and 0 make no pair to measure.
  TestSet ts({{0, 0}, {3, 0}}, {1, 0});
  OnePartition p(2);
  EXPECT_EQ(Dissimilarity(ts.set, p.record, 0), 0.0);
}

TEST(Dissimilarity, LargeFrequenciesWeighPairsWithoutOverflow) {
  // 70000 copies of each of two vectors at distance 5: the pairs among the
  // copies of one vector (2,449,965,000 of each) exceed the 32-bit range.
  const double f = 70000;
  TestSet ts({{0, 0}, {3, 4}}, {70000, 70000});
  OnePartition p(2);
  const double within = 2 * f * (f - 1) / 2;
  const double across = f * f;
  const double share = across / (within + across);  // pairs at distance 5
  EXPECT_NEAR(Dissimilarity(ts.set, p.record, 0), std::sqrt((1 - share) / share), 1e-12);
}

TEST(Dissimilarity, NegativeFrequenciesGiveZeroInsteadOfNaN) {
  // Negative frequencies make negative pair weights: here the weights add up to
  // 55 and the mean distance is positive, but the weighted squares are negative.
  TestSet ts({{0, 0}, {3, 0}, {0, 4}, {1, 1}}, {-4, -4, 1, -3});
  OnePartition p(4);
  EXPECT_EQ(Dissimilarity(ts.set, p.record, 0), 0.0);
}

TEST(TotalAbsoluteError, DifferencesBeyondThirtyTwoBits) {
  TestSet from({{INT_MAX, 0}}, {3});
  TestSet to({{INT_MIN, 0}}, {1});
  OnePartition p(1);
  int equal = -1;
  EXPECT_TRUE(TotalAbsoluteError(from.set, to.set, p.record, equal) == 3LL * 4294967295LL);
  EXPECT_EQ(equal, 0);
}

TEST(TotalAbsoluteError, EntryOfFrequencyZeroCountsAsEqual) {
  TestSet from({{1, 2}, {5, 5}}, {0, 2});
  TestSet to({{5, 5}}, {1});
  OnePartition p(2);
  int equal = -1;
  EXPECT_TRUE(TotalAbsoluteError(from.set, to.set, p.record, equal) == 0);
  EXPECT_EQ(equal, 2);
}

}  // namespace
