#include "cb/dissimilarity/dissimilarity.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "searchimplementations.h"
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
      {"weights near 2^62", 1500, 3, 1, 8, 0, 1, INT_MAX - 100, INT_MAX},
      {"negative weights", 2000, 4, 2, 12, 0, 1, -1, 6},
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

// The exact figures of partition p taken pair by pair from the vectors as they
// are: every entry's pairs with its own copies, then with every entry before
// it, the distance the double square root of the exact squared distance and
// the moments formed from it in wide integers.
PairFigures FiguresOneByOne(const Codebook& set, const std::vector<int>& partition, int p) {
  PairFigures figures;
  const int n = VectorSize(set);
  std::vector<int> members;
  for (std::size_t i = 0; i < partition.size(); i++) {
    if (partition[i] == p) members.push_back(static_cast<int>(i));
  }
  for (std::size_t a = 0; a < members.size(); a++) {
    const Int128 fa = VectorFreq(set, members[a]);
    figures.PairWeights += fa * (fa - 1) / 2;
    for (std::size_t b = 0; b < a; b++) {
      UInt128 squared = 0;
      for (int j = 0; j < n; j++) {
        const Int128 difference =
            static_cast<Int128>(Vector(set, members[a])[j]) - Vector(set, members[b])[j];
        squared += static_cast<UInt128>(difference * difference);
      }
      const Int128 weight = fa * VectorFreq(set, members[b]);
      figures.PairWeights += weight;
      const double distance = std::sqrt(static_cast<double>(squared));
      const auto scaled = WideInt<8>::Of(static_cast<Int128>(std::ldexp(distance, 52)));
      figures.Moments.Weighted += WideInt<8>::Of(weight) * scaled;
      figures.Moments.WeightedSquares += WideInt<8>::Of(weight) * scaled * scaled;
    }
  }
  return figures;
}

bool Same(const PairFigures& a, const PairFigures& b) {
  return a.PairWeights == b.PairWeights && a.Moments.Weighted == b.Moments.Weighted &&
         a.Moments.WeightedSquares == b.Moments.WeightedSquares;
}

bool Same(const std::vector<PairFigures>& a, const std::vector<PairFigures>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const PairFigures& x, const PairFigures& y) { return Same(x, y); });
}

// The figures of every partition from the set cut at the given boundaries
// (ascending, within 0 .. vectors): the pairs within each piece, then those of
// every two pieces, added up.
std::vector<PairFigures> FiguresOfPieces(const Codebook& set, const std::vector<int>& partition,
                                         int partitions, std::vector<int> cuts) {
  cuts.insert(cuts.begin(), 0);
  cuts.push_back(set.CodebookSize);
  auto piece = [&](std::size_t i) {
    return VectorGroup{&set, partition.data(), cuts[i], cuts[i + 1] - cuts[i]};
  };
  std::vector<PairFigures> figures(partitions);
  for (std::size_t i = 0; i + 1 < cuts.size(); i++) {
    AddPairFiguresWithin(piece(i), partitions, figures.data());
    for (std::size_t j = 0; j < i; j++) {
      AddPairFiguresBetween(piece(j), piece(i), partitions, figures.data());
    }
  }
  return figures;
}

std::vector<PairFigures> WholeFigures(const Codebook& set, const std::vector<int>& partition,
                                      int partitions) {
  return FiguresOfPieces(set, partition, partitions, {});
}

// Partition indices of a random set, with some vectors in no partition (-1,
// or one beyond the last).
std::vector<int> PartitionsWithOutsiders(const RandomCase& c, std::mt19937& random) {
  std::vector<int> partition = RandomSet::Partitions(c, random);
  for (std::size_t i = 0; i < partition.size(); i++) {
    if (i % 7 == 3) partition[i] = -1;
    if (i % 11 == 5) partition[i] = c.partitions;
  }
  return partition;
}

// Small sets: the figures of the whole set equal the pair-by-pair sums and
// give the table's figure bit for bit, and the set cut at every boundary, or
// into random pieces, adds up to exactly the same figures. The cases have
// equal vectors on both sides of a cut, frequencies at the 32-bit limit
// (pair weights past 2^64 in all), copies whose summed frequency passes 2^31,
// negative frequencies, scaled elements, and squared distances past 2^64.
TEST(PairFigures, PiecesAddUpToTheWholePartition) {
  const RandomCase cases[] = {
      {"few distinct vectors", 60, 2, 2, 3, 0, 1, 1, 9},
      {"8-bit", 50, 5, 3, 256, 0, 1, 1, 1},
      {"frequencies at the limit", 40, 3, 2, 256, 0, 1, INT_MAX - 3, INT_MAX},
      {"copies past 2^31", 36, 2, 2, 2, 0, 1, INT_MAX - 1, INT_MAX},
      {"negative frequencies", 50, 3, 2, 50, -20, 1, -5, 20},
      {"scaled binary", 40, 9, 2, 2, 0, 1000000, 0, 2},
      {"squares past 2^64", 30, 8, 2, 1 << 30, -(1 << 30), 2, 1, 3},
  };
  std::mt19937 random(21);
  for (const RandomCase& c : cases) {
    SetTable table(RandomSet::Vectors(c, random), RandomSet::Freqs(c, random));
    const Codebook& set = table.set();
    const std::vector<int> partition = PartitionsWithOutsiders(c, random);
    const std::vector<PairFigures> whole = WholeFigures(set, partition, c.partitions);
    // The table's partitioning holds the outsiders in a partition of their own.
    std::vector<int> listed = partition;
    std::replace(listed.begin(), listed.end(), -1, c.partitions);
    TestPartitioning record(set, listed, c.partitions + 1);
    std::vector<double> table_figures(c.partitions);
    PartitionDissimilarities(set, record.record, c.partitions, table_figures.data());
    for (int p = 0; p < c.partitions; p++) {
      EXPECT_TRUE(Same(whole[p], FiguresOneByOne(set, partition, p))) << c.name << ", " << p;
      EXPECT_EQ(DissimilarityOf(whole[p]), table_figures[p]) << c.name << ", " << p;
    }
    for (int cut = 0; cut <= c.vectors; cut++) {
      EXPECT_TRUE(Same(FiguresOfPieces(set, partition, c.partitions, {cut}), whole))
          << c.name << ", cut at " << cut;
    }
    for (int k = 0; k < 10; k++) {
      std::vector<int> cuts(1 + random() % 5);
      for (int& cut : cuts) cut = static_cast<int>(random() % (c.vectors + 1));
      std::sort(cuts.begin(), cuts.end());
      EXPECT_TRUE(Same(FiguresOfPieces(set, partition, c.partitions, cuts), whole)) << c.name;
    }
  }
}

// Sets large enough for the histograms (8-bit and 16-bit counters that
// overflow, 64-bit ones for negative frequencies) cut into random pieces, on
// every SIMD target: the pieces add up to the whole partition's figures, and
// those give the pair-by-pair sums' figure bit for bit.
TEST(PairFigures, PiecesThroughTheHistogramsOnEveryTarget) {
  const RandomCase cases[] = {
      {"unit weights", 3000, 4, 2, 16, 0, 1, 1, 1},
      {"small weights", 2500, 3, 2, 20, 5, 2, 1, 3},
      {"negative weights", 2000, 4, 2, 12, 0, 1, -1, 6},
  };
  std::mt19937 random(23);
  for (const RandomCase& c : cases) {
    SetTable table(RandomSet::Vectors(c, random), RandomSet::Freqs(c, random));
    const Codebook& set = table.set();
    const std::vector<int> partition = PartitionsWithOutsiders(c, random);
    std::vector<int> listed = partition;
    std::replace(listed.begin(), listed.end(), -1, c.partitions);
    TestPartitioning record(set, listed, c.partitions + 1);
    std::vector<double> expected(c.partitions);
    PartitionDissimilaritiesPairByPair(set, record.record, c.partitions, expected.data());
    std::vector<std::vector<int>> cuts(4);
    for (std::vector<int>& some : cuts) {
      some.resize(1 + random() % 4);
      for (int& cut : some) cut = static_cast<int>(random() % (c.vectors + 1));
      std::sort(some.begin(), some.end());
    }
    OnEveryTarget([&] {
      const std::vector<PairFigures> whole = WholeFigures(set, partition, c.partitions);
      for (int p = 0; p < c.partitions; p++) {
        EXPECT_EQ(DissimilarityOf(whole[p]), expected[p]) << c.name << ", " << p;
      }
      for (const std::vector<int>& some : cuts) {
        EXPECT_TRUE(Same(FiguresOfPieces(set, partition, c.partitions, some), whole)) << c.name;
      }
    });
  }
}

}  // namespace
