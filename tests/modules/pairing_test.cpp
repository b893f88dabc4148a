#include "cb/figures/pairing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "storedsets.h"

namespace {

std::string Text(const WideInt<3>& value) {
  char text[WideTextSize<3>()];
  DecimalText(value, text);
  return text;
}

std::string Text(Int128 value) {
  char text[WideTextSize<2>()];
  DecimalText(value, text);
  return text;
}

// The absolute-error totals of every entry of 'from' against the vector of
// 'to' that the partitioning assigns to it.
Int128 TotalAbsoluteError(const Codebook& from, const Codebook& to,
                          const Partitioning& partitioning, int& equal) {
  PairingTotals totals{};
  AddAbsoluteErrors(from, to, partitioning.PartitionIndex, totals);
  equal = static_cast<int>(totals.Equal);
  return totals.AbsoluteError;
}

// The squared error of partition p of the partitioning against code vector p.
WideInt<3> PartitionSquaredError(const Codebook& trainingset, const Codebook& codebook,
                                 const Partitioning& partitioning, int p) {
  std::vector<PartitionTotals> totals(static_cast<std::size_t>(partitioning.NumberOfPartitions));
  PartitionTotalsOf(trainingset, &codebook, partitioning.PartitionIndex,
                    partitioning.NumberOfPartitions, totals.data());
  return totals[static_cast<std::size_t>(p)].SquaredError;
}

TEST(TotalAbsoluteError, ExactBeyondSixtyFourBits) {
  const struct {
    std::vector<int> from, to;
    int freq;
    const char* total;
  } cases[] = {
      {{INT_MAX, 0}, {INT_MIN, 0}, 3, "12884901885"},
      {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, INT_MAX, "18446744060824649730"},
      {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, INT_MIN, "-18446744069414584320"},
  };
  for (const auto& c : cases) {
    SetTable from({c.from}, {c.freq});
    SetTable to({c.to}, {1});
    OnePartition p(from.set());
    int equal = -1;
    EXPECT_EQ(Text(TotalAbsoluteError(from.set(), to.set(), p.record, equal)), c.total);
    EXPECT_EQ(equal, 0);
  }
}

TEST(TotalAbsoluteError, EntryOfFrequencyZeroCountsAsEqual) {
  SetTable from({{1, 2}, {5, 5}}, {0, 2});
  SetTable to({{5, 5}}, {1});
  OnePartition p(from.set());
  int equal = -1;
  EXPECT_EQ(Text(TotalAbsoluteError(from.set(), to.set(), p.record, equal)), "0");
  EXPECT_EQ(equal, 2);
}

TEST(PartitionSquaredError, ExactBeyondSixtyFourBitsPerVectorAndInTotal) {
  // (2^32 - 1)^2 x 4; then sixteen such squares in one vector (past 2^64 on
  // its own) times 2^31 - 1, less five copies of it through a negative
  // frequency in the same partition.
  SetTable one({{INT_MAX}}, {4});
  SetTable code({{INT_MIN}}, {1});
  EXPECT_EQ(Text(PartitionSquaredError(one.set(), code.set(), OnePartition(one.set()).record, 0)),
            "73786976260478468100");

  SetTable sixteen({std::vector<int>(16, INT_MAX), std::vector<int>(16, INT_MAX)}, {INT_MAX, -5});
  SetTable code16({std::vector<int>(16, INT_MIN)}, {1});
  EXPECT_EQ(Text(PartitionSquaredError(sixteen.set(), code16.set(),
                                       OnePartition(sixteen.set()).record, 0)),
            "633825298048079365351875280800");
}

}  // namespace
