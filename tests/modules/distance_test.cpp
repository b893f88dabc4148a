#include "cb/distance.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "testsupport.h"

namespace {

std::int64_t Distance(const std::vector<int>& code, const std::vector<int>& training,
                      std::int64_t bound, int type) {
  return VectorDistance(code.data(), training.data(), static_cast<int>(code.size()), bound, type);
}

constexpr int M = kBinaryOne;

struct DistanceCase {
  std::vector<int> code;
  std::vector<int> training;
  std::int64_t bound;
  int type;
  std::int64_t expected;
};

TEST(VectorDistance, Table) {
  const DistanceCase cases[] = {
      // Squared Euclidean: the bound is tested after every element.
      {{0, 0, 0}, {3, 4, 5}, kNoBound, kDistanceMSE, 50},
      {{0, 0, 0}, {3, 4, 5}, 20, kDistanceMSE, 25},
      {{0, 0, 0}, {3, 4, 5}, 25, kDistanceMSE, 25},
      {{0, 0, 0}, {3, 4, 5}, 26, kDistanceMSE, 50},
      {{0, 0, 0}, {3, 4, 5}, 0, kDistanceMSE, 9},
      {{7, -2, 9}, {7, -2, 9}, kNoBound, kDistanceMSE, 0},
      {{-5}, {5}, kNoBound, kDistanceMSE, 100},
      // Code length in millionths of a bit.
      {{500000}, {M}, kNoBound, kDistanceSC, 1000000},
      {{0}, {0}, kNoBound, kDistanceSC, 0},
      {{0}, {M}, kNoBound, kDistanceSC, 20931569},
      {{M}, {0}, kNoBound, kDistanceSC, 20931569},
      {{999999}, {0}, kNoBound, kDistanceSC, 19931569},  // 1 - p = 0.000001, unchanged
      {{250000, 750000}, {0, M}, kNoBound, kDistanceSC, 830075},
      // The bound stops SC after the first element (0.415 bits >= 0.4 bits).
      {{250000, 750000}, {0, M}, 400000, kDistanceSC, 415037},
      {{250000, 750000}, {0, M}, 415038, kDistanceSC, 830075},
      // Jaccard and Dice: d = 2, s = 1.
      {{M, M, 0, 0}, {M, 0, M, 0}, kNoBound, kDistanceJaccard, 666667},
      {{M, M, 0, 0}, {M, 0, M, 0}, kNoBound, kDistanceDice, 500000},
      {{M, 0, M}, {M, 0, M}, kNoBound, kDistanceJaccard, 0},
      {{M, 0, M}, {M, 0, M}, kNoBound, kDistanceDice, 0},
      {{M, 0}, {0, M}, kNoBound, kDistanceJaccard, 1000000},
      // The bound means nothing to them.
      {{M, M, 0, 0}, {M, 0, M, 0}, 0, kDistanceJaccard, 666667},
      // Any unequal values differ, any equal nonzero values are common: d = 1, s = 1.
      {{3, 7}, {3, 8}, kNoBound, kDistanceDice, 333333},
      // No difference and nothing in common: 0 / 0 is taken as 0.
      {{0, 0, 0}, {0, 0, 0}, kNoBound, kDistanceJaccard, 0},
      {{0, 0, 0}, {0, 0, 0}, kNoBound, kDistanceDice, 0},
      // No elements.
      {{}, {}, kNoBound, kDistanceMSE, 0},
      {{}, {}, kNoBound, kDistanceSC, 0},
      {{}, {}, kNoBound, kDistanceJaccard, 0},
      {{}, {}, kNoBound, kDistanceDice, 0},
  };
  for (const DistanceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " bound " << c.bound << " first code "
                                    << (c.code.empty() ? 0 : c.code[0]));
    EXPECT_EQ(Distance(c.code, c.training, c.bound, c.type), c.expected);
  }
}

TEST(VectorDistance, LengthZeroReadsNoElement) {
  EXPECT_EQ(VectorDistance(nullptr, nullptr, 0, kNoBound, kDistanceMSE), 0);
  EXPECT_EQ(VectorDistance(nullptr, nullptr, 0, kNoBound, kDistanceSC), 0);
}

TEST(VectorDistance, ExtremeElementsDoNotOverflow) {
  // Each square is (2^32 - 1)^2, above the largest signed 64-bit value: the
  // total stops there.
  std::vector<int> low = {INT_MIN, INT_MIN};
  std::vector<int> high = {INT_MAX, INT_MAX};
  EXPECT_EQ(Distance(low, high, kNoBound, kDistanceMSE), kNoBound);
  EXPECT_EQ(Distance(high, low, kNoBound, kDistanceMSE), kNoBound);
  // One difference of 2^31 squares to 2^62, which fits; a second one would not.
  EXPECT_EQ(Distance({INT_MIN}, {0}, kNoBound, kDistanceMSE), std::int64_t{1} << 62);
  EXPECT_EQ(Distance({INT_MIN, INT_MIN}, {0, 0}, kNoBound, kDistanceMSE), kNoBound);
  std::vector<int> three = {INT_MIN, INT_MIN, 1};
  EXPECT_EQ(Distance(three, {1, 1, 2}, kNoBound, kDistanceMSE), kNoBound);
  // Just below the limit the total is exact.
  EXPECT_EQ(Distance({INT_MIN, -1}, {0, 0}, kNoBound, kDistanceMSE), (std::int64_t{1} << 62) + 1);
}

TEST(VectorDistanceDeathTest, UnsupportedTypes) {
  std::vector<int> v = {1, 2};
  for (int type : {2, 10, 13, -1}) {
    SCOPED_TRACE(type);
    EXPECT_EXIT(Distance(v, v, kNoBound, type), testing::ExitedWithCode(255),
                Exactly("ERROR: unsupported vector distance metric\n"));
  }
  // Also with nothing to compare.
  EXPECT_EXIT(VectorDistance(nullptr, nullptr, 0, kNoBound, 2), testing::ExitedWithCode(255),
              Exactly("ERROR: unsupported vector distance metric\n"));
}

TEST(VectorDistanceDeathTest, NonBinaryTrainingElement) {
  EXPECT_EXIT(Distance({500000, 500000}, {M, 1}, kNoBound, kDistanceSC),
              testing::ExitedWithCode(255),
              Exactly("ERROR: input vector elements should be either 0 or 1000000 (was 1).\n"));
  EXPECT_EXIT(Distance({0}, {-1000000}, kNoBound, kDistanceSC), testing::ExitedWithCode(255),
              Exactly("ERROR: input vector elements should be either 0 or 1000000 (was "
                      "-1000000).\n"));
}

TEST(VectorDistanceDeathTest, CodeElementOutOfRange) {
  EXPECT_EXIT(Distance({1000001}, {0}, kNoBound, kDistanceSC), testing::ExitedWithCode(255),
              Exactly("ERROR: code vector elements should be between 0 and 1000000 (was "
                      "1000001).\n"));
  EXPECT_EXIT(Distance({0, -1}, {0, M}, kNoBound, kDistanceSC), testing::ExitedWithCode(255),
              Exactly("ERROR: code vector elements should be between 0 and 1000000 (was -1).\n"));
}

TEST(VectorDistance, ScElementsBehindTheBoundAreNotChecked) {
  // The first element costs 20.9 bits, above the bound of 1 bit: the loop ends
  // before it reaches the invalid elements.
  EXPECT_EQ(Distance({0, 0, 5000000}, {M, 7, 0}, 1000000, kDistanceSC), 20931569);
}

}  // namespace
