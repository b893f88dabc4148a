#include "cb/kernels/lgsum.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "owners.h"

namespace {

class LgSumTest : public BalancedAllocations {};

std::string Bits(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

double Plainly(double sum, const std::vector<double>& terms, bool subtract) {
  for (double t : terms) sum = subtract ? sum - t : sum + t;
  return sum;
}

TEST_F(LgSumTest, AddInTurnIsThePlainLoopToTheBit) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> term(0.0, 31.99);
  // Sums small and large, of both signs, just below and above powers of two,
  // so that runs of terms cross binades upwards and downwards.
  const double starts[] = {0.0,           1.0,          0x1p11 - 3.0,  0x1p20 - 0.001,
                           0x1p20 + 0.01, 0x1p24 - 200, 0x1p30 + 1000, -0x1p25 + 5,
                           0x1p40,        0x1p36 - 1e5, 0x1p21,        0x1p52 - 7};
  for (double start : starts) {
    for (bool subtract : {false, true}) {
      for (std::size_t count : {1, 7, 128, 5000, 70000}) {
        std::vector<double> terms(count);
        for (double& t : terms) t = term(rng);
        SCOPED_TRACE(testing::Message() << Bits(start) << (subtract ? " - " : " + ") << count);
        EXPECT_EQ(Bits(AddInTurn(start, terms.data(), static_cast<std::int64_t>(count), subtract)),
                  Bits(Plainly(start, terms, subtract)));
      }
    }
  }
}

TEST_F(LgSumTest, TiesAreAddedOneByOne) {
  // Around 2^30 a rounded addition keeps multiples of 2^-22: terms of an odd
  // number of half units are ties, rounded to the even neighbour, which only the
  // plain addition knows. Mixed with ordinary terms, in short and long runs.
  const double unit = 0x1p-22;
  std::vector<double> terms;
  for (int k = 0; k < 3000; ++k) {
    terms.push_back(k % 3 == 0 ? (2 * k + 1) * unit / 2 : 1.0 + k * 0.001);
  }
  for (double start : {0x1p30, 0x1p30 + unit, 0x1p31 - 5000.0}) {
    for (bool subtract : {false, true}) {
      for (std::size_t count : {1, 2, 3, 3000}) {
        std::vector<double> run(terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(count));
        SCOPED_TRACE(testing::Message() << Bits(start) << (subtract ? " - " : " + ") << count);
        EXPECT_EQ(Bits(AddInTurn(start, run.data(), static_cast<std::int64_t>(count), subtract)),
                  Bits(Plainly(start, run, subtract)));
      }
    }
  }
}

TEST_F(LgSumTest, RangesWithinAndBeyondTheTableAreThePlainLoop) {
  // The largest term lies a few blocks past the table, so that ranges run
  // through the table, through whole and partial blocks beyond it, and meet the
  // kept sums of earlier ranges again.
  const std::int64_t largest = kLgTableSize + 3 * 32768 + 100;
  LgSums sums;
  CreateLgSums(sums, largest);
  struct Range {
    std::int64_t first;
    std::int64_t last;
    bool subtract;
  };
  const Range ranges[] = {
      {2, 1000, false},
      {2, largest, false},
      {2, largest - 1, true},
      {2, kLgTableSize + 32768, false},  // ends at the end of a block
      {2, largest, true},
      {kLgTableSize - 5, largest, false},  // starts in the table, inside no block
      {kLgTableSize + 40000, largest, true},
      {2, largest, false},
  };
  double fast = 0.0;
  double plain = 0.0;
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << r.first << ".." << r.last);
    fast = AddLgRange(sums, fast, r.first, r.last, r.subtract);
    plain = AddLgRangePlainly(plain, r.first, r.last, r.subtract);
    EXPECT_EQ(Bits(fast), Bits(plain));
  }
  // A sum far above those the blocks were met with: their sums for its binade
  // are formed when it meets them.
  fast += 0x1p45;
  plain += 0x1p45;
  for (bool subtract : {false, true}) {
    fast = AddLgRange(sums, fast, 2, largest, subtract);
    plain = AddLgRangePlainly(plain, 2, largest, subtract);
    EXPECT_EQ(Bits(fast), Bits(plain));
  }
  EXPECT_EQ(AddLgRange(sums, 5.0, 7, 6, false), 5.0);  // an empty range
  FreeLgSums(sums);
}

TEST_F(LgSumTest, LgIsTheQuotientOfNaturalLogarithms) {
  for (std::int64_t x : {2LL, 3LL, 1000LL, 4294967295LL}) {
    EXPECT_EQ(Bits(Lg(x)), Bits(std::log(static_cast<double>(x)) / std::log(2.0)));
  }
}

}  // namespace
