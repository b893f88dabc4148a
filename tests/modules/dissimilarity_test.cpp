#include "cb/dissimilarity/dissimilarity.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "storedsets.h"

namespace {

std::string Printed(double figure) {
  char text[64];
  std::snprintf(text, sizeof text, "%9.4f", figure);
  return text;
}

// A random training set and partitioning: elements offset + step x (0 ..
// range-1), frequencies in [lowfreq, highfreq], every vector in a random
// partition.
struct RandomCase {
  const char* name;
  int vectors;
  int size;
  int partitions;
  int range;
  int offset;
  int step;
  int lowfreq;
  int highfreq;
};

struct RandomSet {
  SetTable set;
  TestPartitioning partitioning;
  RandomSet(const RandomCase& c, std::mt19937& random)
      : set(Vectors(c, random), Freqs(c, random)),
        partitioning(set.set(), Partitions(c, random), c.partitions, c.vectors % 2 == 1) {}

  static std::vector<std::vector<int>> Vectors(const RandomCase& c, std::mt19937& random) {
    std::vector<std::vector<int>> v(c.vectors, std::vector<int>(c.size));
    for (auto& x : v) {
      for (int& e : x) e = c.offset + c.step * static_cast<int>(random() % c.range);
    }
    return v;
  }
  static std::vector<int> Freqs(const RandomCase& c, std::mt19937& random) {
    std::vector<int> f(c.vectors);
    std::uniform_int_distribution<int> pick(c.lowfreq, c.highfreq);
    for (int& x : f) x = pick(random);
    return f;
  }
  static std::vector<int> Partitions(const RandomCase& c, std::mt19937& random) {
    std::vector<int> p(c.vectors);
    for (int& x : p) x = static_cast<int>(random() % c.partitions);
    return p;
  }
};

// The figures agree with the pair-order sums as printed, and within a few
// units of the last bit. The cases reach the histogram (8-bit elements in
// large partitions; small ranges), the direct sums (partitions too small for a
// histogram; 12-bit elements), scaled elements (binary 0 / 1000000), the
// 64-bit sums (elements of 2^29), many equal vectors, and frequencies of both
// signs or near 2^31.
TEST(Dissimilarity, AgreesWithThePairOrderSums) {
  const RandomCase cases[] = {
      {"8-bit blocks", 3000, 16, 3, 256, 0, 1, 1, 1},
      {"8-bit, small partitions", 600, 16, 20, 256, 0, 1, 1, 3},
      {"small range, weights", 2000, 4, 2, 16, -8, 1, 1, 40},
      {"12-bit", 900, 16, 2, 4096, 0, 1, 1, 5},
      {"binary", 800, 16, 2, 2, 0, 1000000, 1, 1},
      {"odd size, step 3", 700, 7, 3, 300, -1000, 3, 0, 2},
      {"wide elements", 300, 5, 2, 1 << 29, -(1 << 29), 2, 1, 1},
      {"many duplicates", 2000, 2, 2, 3, 0, 1, 1, 9},
      {"negative frequencies", 300, 3, 4, 100, 0, 1, -5, 20},
      {"huge frequencies", 200, 6, 2, 256, 0, 1, INT_MAX - 1000, INT_MAX},
  };
  std::mt19937 random(5);
  for (const RandomCase& c : cases) {
    RandomSet r(c, random);
    std::vector<double> figures(c.partitions);
    PartitionDissimilarities(r.set.set(), r.partitioning.record, c.partitions, figures.data());
    for (int p = 0; p < c.partitions; p++) {
      const double expected = DissimilarityInPairOrder(r.set.set(), r.partitioning.record, p);
      EXPECT_EQ(Printed(figures[p]), Printed(expected)) << c.name << ", partition " << p;
      EXPECT_NEAR(figures[p], expected, 1e-12 * std::abs(expected)) << c.name << ", " << p;
      EXPECT_EQ(Dissimilarity(r.set.set(), r.partitioning.record, p), figures[p]) << c.name;
    }
  }
}

TEST(Dissimilarity, SameBitsForEveryThreadCount) {
  // One partition with enough pairs (33 million) for eight threads, in pieces.
  const RandomCase c = {"one partition", 8200, 8, 1, 256, 0, 1, 1, 2};
  std::mt19937 random(9);
  RandomSet r(c, random);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  const double one = Dissimilarity(r.set.set(), r.partitioning.record, 0);
  for (int threads : {2, 3, 8}) {
    omp_set_num_threads(threads);
    EXPECT_EQ(Dissimilarity(r.set.set(), r.partitioning.record, 0), one) << threads;
  }
  omp_set_num_threads(saved);
}

// The figures of all partitions through the histograms, on one thread and on
// four, equal the pair-by-pair sums bit for bit; returns them.
std::vector<double> ExpectCountsEqualPairByPair(const Codebook& set, const Partitioning& record,
                                                int partitions, const char* name) {
  std::vector<double> expected(partitions);
  PartitionDissimilaritiesPairByPair(set, record, partitions, expected.data());
  const int saved = omp_get_max_threads();
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    std::vector<double> figures(partitions);
    PartitionDissimilarities(set, record, partitions, figures.data());
    for (int p = 0; p < partitions; p++) {
      EXPECT_EQ(figures[p], expected[p]) << name << ", partition " << p << ", " << threads;
      EXPECT_GT(figures[p], 0.0) << name << ", partition " << p;
    }
  }
  omp_set_num_threads(saved);
  return expected;
}

// The cases carry out of narrow counters (more than 2^16 unit pairs at one
// distance; pair weights above 2^16 at once), reach both ends of the histogram
// (binary vectors: distances 0 .. vector size, a range that is not a whole
// number of words), use the 64-bit counts, and leave histograms to later items.
TEST(Dissimilarity, HistogramCountsEqualPairByPairSums) {
  // 400 unit vectors and the zero vector: 79800 pairs at squared distance 2,
  // 400 at 1.
  std::vector<std::vector<int>> simplex(401, std::vector<int>(400, 0));
  for (int i = 0; i < 400; i++) simplex[i + 1][i] = 1;
  SetTable simplexset(simplex, std::vector<int>(401, 1));
  OnePartition one(simplexset.set());
  const double figure = ExpectCountsEqualPairByPair(simplexset.set(), one.record, 1, "simplex")[0];
  const double a = 79800, b = 400, r2 = std::sqrt(2.0);
  const double mean = (a * r2 + b) / (a + b);
  const double variance = (a * (r2 - mean) * (r2 - mean) + b * (1 - mean) * (1 - mean)) / (a + b);
  EXPECT_NEAR(figure, std::sqrt(variance) / mean, 1e-13);

  const RandomCase cases[] = {
      {"8-bit, unit weights", 4000, 16, 2, 256, 0, 1, 1, 1},
      {"weights above 2^16", 250, 3, 1, 8, 0, 1, 256, 370},
      {"small weights", 3000, 5, 3, 20, 5, 2, 1, 3},
      {"binary, 13 elements", 3000, 13, 2, 2, 0, 1, 1, 1},
      {"64-bit counts", 3000, 4, 2, 30, 0, 1, 40000, 50000},
  };
  std::mt19937 random(11);
  for (const RandomCase& c : cases) {
    RandomSet r(c, random);
    ExpectCountsEqualPairByPair(r.set.set(), r.partitioning.record, c.partitions, c.name);
  }
}

TEST(Dissimilarity, SmallPartitionsAndZeroCases) {
  const struct {
    const char* name;
    std::vector<std::vector<int>> vectors;
    std::vector<int> freqs;
    const char* printed;
  } cases[] = {
      {"distance 5, frequencies 2 and 1", {{0, 0}, {3, 4}}, {2, 1}, "   0.7071"},
      {"distances 3, 4 and 5", {{0, 0}, {3, 0}, {0, 4}}, {1, 1, 1}, "   0.2041"},
      {"one pair", {{0, 0}, {3, 4}}, {1, 1}, "   0.0000"},
      {"one copy in all", {{0, 0}, {3, 0}}, {1, 0}, "   0.0000"},
      {"equal vectors only", {{2, 2}, {2, 2}, {2, 2}}, {3, 1, 2}, "   0.0000"},
      // Weights adding up to 55 with a positive mean, but negative squares.
      {"negative variance", {{0, 0}, {3, 0}, {0, 4}, {1, 1}}, {-4, -4, 1, -3}, "   0.0000"},
  };
  for (const auto& c : cases) {
    SetTable ts(c.vectors, c.freqs);
    OnePartition p(ts.set());
    EXPECT_EQ(Printed(Dissimilarity(ts.set(), p.record, 0)), c.printed) << c.name;
    EXPECT_EQ(Printed(DissimilarityInPairOrder(ts.set(), p.record, 0)), c.printed) << c.name;
  }

  // 70000 copies of each of two vectors at distance 5: the pairs among the
  // copies of one vector exceed the 32-bit range.
  const double f = 70000;
  SetTable ts({{0, 0}, {3, 4}}, {70000, 70000});
  OnePartition p(ts.set());
  const double share = f * f / (f * (f - 1) + f * f);  // pairs at distance 5
  EXPECT_NEAR(Dissimilarity(ts.set(), p.record, 0), std::sqrt((1 - share) / share), 1e-12);
}

TEST(Dissimilarity, ExactWhereSquaredDistancesPassSixtyThreeBits) {
  // Eight elements at the ends of the 32-bit range: the first two vectors are
  // 2^32 - 1 apart in every element, a squared distance of about 2^67.
  SetTable ts({std::vector<int>(8, INT_MIN), std::vector<int>(8, INT_MAX), std::vector<int>(8, 0)},
              {1, 1, 1});
  OnePartition p(ts.set());
  const long double root8 = std::sqrt(8.0L);
  const long double d[] = {root8 * 4294967295.0L, root8 * 2147483648.0L, root8 * 2147483647.0L};
  const long double mean = (d[0] + d[1] + d[2]) / 3;
  long double squares = 0;
  for (long double x : d) squares += (x - mean) * (x - mean);
  const double expected = static_cast<double>(std::sqrt(squares / 3) / mean);
  EXPECT_NEAR(Dissimilarity(ts.set(), p.record, 0), expected, 1e-15);
  EXPECT_EQ(Printed(Dissimilarity(ts.set(), p.record, 0)), "   0.3536");
  // The pair-order sums take their squared distances from the search's
  // distance, which stops at the largest 64-bit value.
  EXPECT_NE(Printed(DissimilarityInPairOrder(ts.set(), p.record, 0)), "   0.3536");
}

}  // namespace
