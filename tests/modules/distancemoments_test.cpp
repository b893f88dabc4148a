#include "cb/dissimilarity/distancemoments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Term {
  double distance;
  Int128 weight;
};

// The moments computed term by term: a distance of at least 1 times 2^52 is an
// integer below 2^100, so each product is formed exactly in wide integers.
DistanceMoments Expected(const std::vector<Term>& terms) {
  DistanceMoments m;
  for (const Term& t : terms) {
    const auto scaled = WideInt<8>::Of(static_cast<Int128>(std::ldexp(t.distance, 52)));
    const WideInt<8> weight = WideInt<8>::Of(t.weight);
    m.Weighted += weight * scaled;
    m.WeightedSquares += weight * scaled * scaled;
  }
  return m;
}

TEST(MomentAccumulator, SumsAreExactInAnyOrderAndSplit) {
  std::mt19937_64 random(7);
  std::vector<Term> terms;
  for (int i = 0; i < 3000; i++) {
    // Squared distances from 1 to beyond 2^94, weights of both signs up to 2^62
    // and, now and then, up to 2^100.
    const int bits = 1 + static_cast<int>(random() % 94);
    const double squared =
        std::floor(std::ldexp(static_cast<double>(random() >> 11), bits - 53)) + 1.0;
    Int128 weight = static_cast<std::int64_t>(random() >> (2 + random() % 60));
    if (i % 3 == 0) weight = -weight;
    if (i % 100 == 0) weight *= static_cast<Int128>(1) << 38;
    terms.push_back({i % 50 == 0 ? 0.0 : std::sqrt(squared), weight});
  }

  MomentAccumulator whole;
  whole.Clear();
  for (const Term& t : terms) {
    if (t.weight == static_cast<std::int64_t>(t.weight)) {
      whole.Add(t.distance, static_cast<std::int64_t>(t.weight));
    } else {
      whole.Add(t.distance, t.weight);
    }
  }
  const DistanceMoments expected = Expected(terms);
  DistanceMoments sums;
  whole.AddTo(sums);
  EXPECT_TRUE(sums.Weighted == expected.Weighted);
  EXPECT_TRUE(sums.WeightedSquares == expected.WeightedSquares);

  // Two million more terms of one small weight, enough to carry the
  // accumulator's narrow bins over into its wide ones twice.
  const std::int64_t more = (std::int64_t{1} << 21) + 5;
  for (std::int64_t i = 0; i < more; i++) whole.Add(3.0, std::int64_t{-2});
  DistanceMoments all;
  whole.AddTo(all);
  EXPECT_TRUE(all.Weighted == expected.Weighted + WideInt<8>::Of(-2 * 3 * more).ShiftedLeft(52));
  EXPECT_TRUE(all.WeightedSquares ==
              expected.WeightedSquares + WideInt<8>::Of(-2 * 9 * more).ShiftedLeft(104));

  // Backwards, in three accumulators, every weight through the 128-bit entry.
  MomentAccumulator parts[3];
  for (auto& part : parts) part.Clear();
  for (std::size_t i = terms.size(); i-- > 0;) parts[i % 3].Add(terms[i].distance, terms[i].weight);
  DistanceMoments split;
  for (const auto& part : parts) part.AddTo(split);
  EXPECT_TRUE(split.Weighted == expected.Weighted);
  EXPECT_TRUE(split.WeightedSquares == expected.WeightedSquares);
}

// Counts of the roots of squared distances 0 .. 2^32 - 1 in batches: runs of
// one exponent and changes of it inside a batch, zero distances and weights,
// weights from 2^31 up (added one by one), the largest narrow weight, and more
// terms than the narrow bins take between two carries.
TEST(MomentAccumulator, CountsInBatchesEqualTermByTerm) {
  std::mt19937_64 random(3);
  std::vector<double> distances;
  std::vector<std::uint32_t> weights;
  std::vector<Term> terms;
  auto add = [&](double distance, std::uint32_t weight) {
    distances.push_back(distance);
    weights.push_back(weight);
    terms.push_back({distance, weight});
  };
  for (std::uint64_t d = 0; d < 5000; d++) add(std::sqrt(static_cast<double>(d)), 1 + d % 255);
  add(0.0, 7);
  add(2.0, 0);
  add(3.0, 0x7FFFFFFFu);
  add(3.0, 0x80000000u);
  add(5.0, 0xFFFFFFFFu);
  while (distances.size() < (std::size_t{1} << 21) + 3) {
    const std::uint64_t squared = random() >> 32;
    add(std::sqrt(static_cast<double>(squared)), static_cast<std::uint32_t>(random() >> 48));
  }

  MomentAccumulator batched;
  batched.Clear();
  for (std::size_t i = 0; i < distances.size();) {
    const int n = static_cast<int>(std::min<std::size_t>(1 + i % 97, distances.size() - i));
    batched.AddCounts(distances.data() + i, weights.data() + i, n);
    i += n;
  }
  DistanceMoments sums;
  batched.AddTo(sums);
  const DistanceMoments expected = Expected(terms);
  EXPECT_TRUE(sums.Weighted == expected.Weighted);
  EXPECT_TRUE(sums.WeightedSquares == expected.WeightedSquares);
}

double Figure(Int128 weights, const std::vector<Term>& terms) {
  return CoefficientOfVariation(weights, Expected(terms));
}

TEST(CoefficientOfVariation, FigureAndItsZeroCases) {
  // Frequencies 2 and 1 at distance 7: one pair among the copies at 0, two at 7.
  EXPECT_DOUBLE_EQ(Figure(3, {{7.0, 2}}), std::sqrt(2.0) / 2.0);
  // Distances 3, 4 and 5 once each: mean 4, population deviation sqrt(2/3).
  EXPECT_DOUBLE_EQ(Figure(3, {{3.0, 1}, {4.0, 1}, {5.0, 1}}), std::sqrt(2.0 / 3.0) / 4.0);
  EXPECT_EQ(Figure(6, {{std::sqrt(2.0), 6}}), 0.0);      // one distance only: no spread
  EXPECT_EQ(Figure(0, {{5.0, 1}, {3.0, -1}}), 0.0);      // no pair weight at all
  EXPECT_EQ(Figure(Int128{1} << 100, {{1.0, 1}}), 0.0);  // mean below 1e-9
  // Negative weights that leave a positive mean but a negative variance.
  EXPECT_EQ(Figure(1, {{1.0, 3}, {2.0, -1}}), 0.0);
}

}  // namespace
