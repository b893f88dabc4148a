#include "vqstat/report.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "optiontable.h"
#include "storedsets.h"
#include "testsupport.h"
#include "vqstat/parameters.h"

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

TEST(ElementWidth, DigitsOfMaxValueWithSign) {
  const struct {
    int maxvalue;
    int width;
  } cases[] = {{9, 1},  {10, 2},  {255, 3},      {1000, 4},     {0, 1},
               {-5, 2}, {-10, 3}, {INT_MAX, 10}, {INT_MIN, 11}, {1, 1}};
  for (const auto& c : cases) EXPECT_EQ(ElementWidth(c.maxvalue), c.width) << c.maxvalue;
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

class PartitionTable : public ParameterTableTest {};

TEST_F(PartitionTable, SquaredErrorInFullAndItsMeanFromTheExactSum) {
  SetDefaultValuesForParameters();
  SetValue_(kPartitionErrors, 1);
  SetTable ts({{INT_MAX}}, {4});
  SetTable cb({{INT_MIN}}, {1});
  OnePartition p(ts.set());
  const Captured c = CaptureOutput([&] { CodeTSWithCB(ts.set(), cb.set(), p.record, 1.5); });
  EXPECT_EQ(c.out,
            "MSE Distortion =    1.5000\n"
            "MAE Distortion = 4294967295.0000\n"
            "Equal vectors  =     0\n"
            "\n"
            "ind        freq  uniq  sqerror       MSE    dissim\n"
            "  1 | -2147483648 |     4     1 73786976260478468100 18446744065119617024.0000 "
            "   0.0000\n"
            "Average dissimilarity = 0.000000\n");
}

}  // namespace
