/*
 * Checks the mean squared error (code 0) and the SC measure (code 1) on small sets whose results
 * can be worked out by hand. The same figure is asked of several routes: a given partitioning
 * measured as it stands, a search for the nearest code vectors, and a partitioning measured
 * without a codebook. Nearly all comparisons are exact, so the routes must agree in rounding too,
 * which makes the order of summation and the single final division part of what is tested. The
 * death tests expect exit code 255 and one exact message for input that has no result.
 */
#include "cb/errorfunc.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cb/distance.h"
#include "cb/search.h"
#include "owners.h"
#include "searchimplementations.h"
#include "testsupport.h"
#include "vectorsets.h"

using testing::ExitedWithCode;

namespace {

class ErrorFunctions : public BalancedAllocations {};
using ErrorFunctionsDeathTest = ThreadsafeDeath<ErrorFunctions>;

constexpr int kOne = kBinaryOne;

// Fifteen decimals as text, so that a figure is compared with a written decimal constant and not
// with the nearest double.
std::string FullPrecision(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15f", value);
  return text;
}

TEST_F(ErrorFunctions, SolutionMeanErrorIsWeightedByFreq) {
  OwnedSet training = MakeTrainingSet({{0}, {4}}, {1, 3});
  OwnedSet codebook = MakeCodebook({{1}, {5}});
  OwnedPartitioning p = MakePartitioning(training, 2, {0, 1});
  // Each vector is at squared distance 1 from its own code vector: (1 x 1 + 3 x 1) / 4 = 1.
  EXPECT_EQ(AverageErrorForSolution(training, codebook, p, 0), 1.0);
  // The given partitioning is taken as it is, not searched: both at code vector 1.
  ChangePartition(training, p, 1, 0);
  // Vector 0 now belongs to (5): 25 x 1 for it and 1 x 3 for vector 1, so 28 / 4 = 7. A search
  // would have moved it back and given 1 again.
  EXPECT_EQ(AverageErrorForSolution(training, codebook, p, 0), (25.0 + 3.0) / 4.0);
}

TEST_F(ErrorFunctions, DivisorBeyondThirtyTwoBits) {
  // 16 x 200000000 does not fit in 32 bits.
  std::vector<int> zero(16, 0), two(16, 0);
  // One element differs by 2, so the squared distance is 4. The Freq of 200000000 appears in both
  // total and divisor and cancels, leaving 4 / 16. The divisor itself is 3200000000, above
  // INT_MAX.
  two[3] = 2;
  OwnedSet training = MakeTrainingSet({two}, {200000000});
  OwnedSet codebook = MakeCodebook({zero});
  OwnedPartitioning p = MakePartitioning(training, 1, {0});
  EXPECT_EQ(AverageErrorForSolution(training, codebook, p, 0), 4.0 / 16.0);
  EXPECT_EQ(GenerateOptimalPartitioningGeneral(training, codebook, p, 0), 4.0 / 16.0);
}

TEST_F(ErrorFunctions, MeanErrorsAreExactBeyondSixtyFourBits) {
  // Squared distances past 2^64 for one element times its Freq, for one vector,
  // and weighted totals past 2^64: every figure is the exact total divided once.
  constexpr int kMax = INT_MAX, kMin = INT_MIN;
  // The cast comes first because the product of two 32-bit unsigned values would wrap to 1.
  // INT_MAX - INT_MIN is 2^32 - 1, the largest difference two elements can have.
  const ErrorSum far = static_cast<ErrorSum>(UINT32_MAX) * UINT32_MAX;  // (2^32 - 1)^2
  struct Case {
    Vectors training;
    std::vector<int> freqs;
    Vectors codebook;
    ErrorSum total;  // exact sum of Freq x squared distance to the nearest
  };
  // The rows pass 2^64 in turn by Freq (about 2^66), by a second element (about 2^65) and by the
  // sum over vectors. In the last row two vectors lie 2^31 from (0), giving 2 x 700000000 x 2^62,
  // and the third adds 1 x 700000000. The shift binds before the |, which acts as an addition
  // because 700000000 is below 2^62.
  const Case cases[] = {
      {{{kMax}}, {4}, {{kMin}}, 4 * far},
      {{{kMax, kMin}}, {1}, {{kMin, kMax}}, 2 * far},
      {{{kMin}, {kMin}, {1}},
       {700000000, 700000000, 700000000},
       {{0}, {kMax}},
       static_cast<ErrorSum>(1400000000) << 62 | 700000000},
  };
  for (const Case& c : cases) {
    OwnedSet training = MakeTrainingSet(c.training, c.freqs);
    OwnedSet codebook = MakeCodebook(c.codebook);
    // The total is rounded to double once and divided once. An implementation that rounds partial
    // sums or averages in steps may differ in the last bit and fail the exact comparison.
    const double expected =
        static_cast<double>(c.total) / static_cast<double>(WeightedDivisor(training));
    // Code vector 0 is the nearest for every vector in all rows. The unsearched measure below can
    // therefore equal the searched ones, provided the empty assignment leaves each vector in
    // partition 0.
    OwnedPartitioning p = MakePartitioning(training, codebook.CodebookSize, {});
    EXPECT_EQ(AverageErrorForSolution(training, codebook, p, 0), expected);
    EXPECT_EQ(AverageErrorCBFast(training, codebook, nullptr, 0), expected);
    for (int kernel : EveryImplementation()) {
      EXPECT_EQ(GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, 0, kernel),
                expected);
    }
    EXPECT_EQ(GenerateOptimalPartitioningGeneral(training, codebook, p, 0), expected);
  }
}

TEST_F(ErrorFunctions, NoWeightGivesZeroInsteadOfADivisionByZero) {
  OwnedSet training = MakeTrainingSet({{0}, {4}}, {0, 0});
  OwnedSet codebook = MakeCodebook({{1}, {5}});
  OwnedPartitioning p = MakePartitioning(training, 2, {0, 1});
  for (int code : {0, 1, 11, 12}) {
    EXPECT_EQ(AverageErrorForSolution(training, codebook, p, code), 0.0) << code;
  }
  EXPECT_EQ(AverageErrorCBFast(training, codebook, nullptr, 0), 0.0);
  // A set of no vectors at all, weighted or counted.
  OwnedSet empty = MakeTrainingSet({});
  // Against a codebook, a training set is divided by its weights and another codebook by its
  // number of vectors. Both divisors are 0 here.
  OwnedSet emptybook = MakeCodebook({});
  OwnedPartitioning q;
  CreateNewPartitioning(q, empty, 2);
  for (int code : {0, 1, 11, 12}) {
    EXPECT_EQ(GenerateOptimalPartitioningGeneral(empty, codebook, q, code), 0.0) << code;
    EXPECT_EQ(AverageErrorCBFast(empty, codebook, nullptr, code), 0.0) << code;
    EXPECT_EQ(AverageErrorCBFast(emptybook, codebook, nullptr, code), 0.0) << code;
  }
}

TEST_F(ErrorFunctionsDeathTest, SCMeasureOfANegativeTotalFrequency) {
  // lg of the terms from N = -3 has no value; the measure ends the run instead of
  // giving NaN.
  OwnedSet training = MakeTrainingSet({{kOne}, {0}}, {-4, 1});
  // The frequencies -4 and 1 add up to the -3 named in the message. The check has to hold both for
  // a given partitioning and for the searching entry point.
  OwnedSet codebook = MakeCodebook({{0}, {kOne}});
  OwnedPartitioning p = MakePartitioning(training, 2, {0, 1});
  const std::string message = "ERROR: SC measure of a negative total frequency (-3).\n";
  EXPECT_EXIT(AverageErrorForSolutionSC(training, codebook, p), ExitedWithCode(255),
              Exactly(message));
  EXPECT_EXIT(AverageErrorCBFast(training, codebook, nullptr, 1), ExitedWithCode(255),
              Exactly(message));
}

TEST_F(ErrorFunctions, CBFastWeightsByFreqOnlyBetweenSetsOfDifferentKinds) {
  // (0) is at 1 from code vector 0; (3) is at 4 from both, and the start 0 wins.
  const Vectors vectors = {{0}, {3}};
  const std::vector<int> freqs = {1, 3};
  OwnedSet codebook = MakeCodebook({{1}, {5}});
  struct Case {
    int kind;
    double expected;
  };
  const Case cases[] = {
      {kFileTypeTrainingSet, (1.0 + 12.0) / 4.0},  // weighted: 3.25
      {kFileTypeCodebook, (1.0 + 4.0) / 2.0},      // both codebooks: 2.5
  };
  for (const Case& c : cases) {
    OwnedSet first = MakeSet(c.kind, vectors, freqs);
    EXPECT_EQ(AverageErrorCBFast(first, codebook, nullptr, 0), c.expected);
    EXPECT_EQ(AverageErrorCBFastMeanError(first, codebook, nullptr, 0), c.expected);
    // A partitioning only chooses where each search starts and is not changed.
    OwnedPartitioning p = MakePartitioning(first, 2, {1, 1});
    // Starting at code vector 1, (0) is at 25 and must still find code vector 0 at distance 1. (3)
    // is at 4 from both, so its start does not alter the sum.
    EXPECT_EQ(AverageErrorCBFast(first, codebook, &p, 0), c.expected);
    EXPECT_EQ(Assignment(p), (std::vector<int>{1, 1}));
  }
  // Two training sets count every vector once too.
  OwnedSet first = MakeTrainingSet(vectors, freqs);
  OwnedSet second = MakeTrainingSet({{1}, {5}});
  // (1 + 4) / 2, although the first set has frequencies 1 and 3; weighting would give 3.25.
  EXPECT_EQ(AverageErrorCBFast(first, second, nullptr, 0), 2.5);
}

TEST_F(ErrorFunctions, SCMeasureToTheLastDigit) {
  OwnedSet training = MakeTrainingSet({{kOne}, {0}});
  struct Case {
    Vectors codevectors;
    const char* expected;
  };
  // With one partition the sum is lg 2 + lg 6, halved for the two vectors. With two it is lg 2! +
  // lg 2 + lg 3 for the partition sizes and lg 2 for each partition, again halved.
  const Case cases[] = {
      {{{500000}}, "1.792481250360578"},     // both in one partition
      {{{kOne}, {0}}, "2.792481250360578"},  // one vector in each
  };
  for (const Case& c : cases) {
    OwnedSet codebook = MakeCodebook(c.codevectors);
    EXPECT_EQ(FullPrecision(AverageErrorCBFastSC(training, codebook)), c.expected);
    EXPECT_EQ(FullPrecision(AverageErrorCBFast(training, codebook, nullptr, 1)), c.expected);
    OwnedPartitioning p;
    CreateNewPartitioning(p, training, codebook.CodebookSize);
    // This call has to precede the next check, which measures the assignment that the search
    // leaves in p.
    EXPECT_EQ(FullPrecision(GenerateOptimalPartitioningGeneral(training, codebook, p, 1)),
              c.expected);
    EXPECT_EQ(FullPrecision(AverageErrorForSolutionSC(training, codebook, p)), c.expected);
  }
}

TEST_F(ErrorFunctions, SCMeasureCountsFrequencyAndSetBits) {
  // N = 3, M = 1, n = 3; element 0 has 2 set units, element 1 has 3.
  // A = lg 3! - lg 3! + lg 3 = lg 3; B = lg(4!/(2! 1!)) + lg(4!/3!) = lg 12 + lg 4.
  OwnedSet training = MakeTrainingSet({{kOne, kOne}, {0, kOne}}, {2, 1});
  OwnedSet codebook = MakeCodebook({{0, 0}});
  OwnedPartitioning p;
  CreateNewPartitioning(p, training, 1);
  double expected = (std::log2(3.0) + std::log2(12.0) + 2.0) / 3.0;
  // A tolerance is needed because the expected value takes the logarithm of whole products such as
  // 12, which rounds differently from a sum of single lg terms.
  EXPECT_NEAR(AverageErrorForSolutionSC(training, codebook, p), expected, 1e-12);
}

TEST_F(ErrorFunctions, SCMeasureAddsEveryTermInTurn) {
  // N = 37 in M = 3 partitions of n = 20, 12 and 5 units; the set units m of the
  // two elements are (7, 20), (0, 9) and (3, 2). The sums are formed one lg term
  // at a time in the stated order; grouping them into factorials first changes
  // the last bits.
  const int kN = 37, kM = 3;
  const int n[kM] = {20, 12, 5};
  const int m[kM][2] = {{7, 20}, {0, 9}, {3, 2}};
  // A quotient of natural logarithms, not std::log2 as in the test above: the two may differ in
  // the last bit, and this sum is compared exactly.
  auto lg = [](int x) { return std::log(static_cast<double>(x)) / std::log(2.0); };
  double a = 0.0;
  for (int i = 2; i <= kN; ++i) a += lg(i);
  for (int j = 0; j < kM; ++j) {
    for (int i = 2; i <= n[j]; ++i) a -= lg(i);
  }
  for (int i = kN; i <= kN + kM - 1; ++i) a += lg(i);  // from N itself
  for (int i = 2; i <= kM - 1; ++i) a -= lg(i);
  double b = 0.0;
  for (int j = 0; j < kM; ++j) {
    for (int k = 0; k < 2; ++k) {
      // Each element of a partition contributes lg((n + 1)! / (m! (n - m)!)). For n = 5 and m = 3
      // that is lg(720 / 12) = lg 60.
      for (int i = 2; i <= n[j] + 1; ++i) b += lg(i);
      for (int i = 2; i <= m[j][k]; ++i) b -= lg(i);
      for (int i = 2; i <= n[j] - m[j][k]; ++i) b -= lg(i);
    }
  }

  // The frequencies produce the tables above. Partition 2, for example, holds vectors of Freq 2, 1
  // and 2, so n = 5; element 0 is set in the first two (m = 3) and element 1 only in the first (m
  // = 2).
  OwnedSet training =
      MakeTrainingSet({{kOne, kOne}, {0, kOne}, {0, kOne}, {0, 0}, {kOne, kOne}, {kOne, 0}, {0, 0}},
                      {7, 13, 9, 3, 2, 1, 2});
  // Only the number of code vectors enters the formula, not their values, so zeros will do and the
  // measure without a codebook gives the same result.
  OwnedSet codebook = MakeCodebook({{0, 0}, {0, 0}, {0, 0}});
  OwnedPartitioning p = MakePartitioning(training, kM, {0, 0, 1, 1, 2, 2, 2});
  ASSERT_EQ(training.TotalFreq, kN);
  EXPECT_EQ(AverageErrorForSolutionSC(training, codebook, p), (a + b) / kN);
  EXPECT_EQ(AverageErrorForPartitioning(training, p, 1), (a + b) / kN);
}

TEST_F(ErrorFunctions, PartitioningErrorEqualsItsCentroidCodebook) {
  OwnedSet training = MakeTrainingSet(
      {{kOne, 0, kOne}, {kOne, kOne, 0}, {0, 0, kOne}, {0, kOne, kOne}, {kOne, kOne, kOne}},
      {1, 3, 2, 1, 4});
  const std::vector<int> assignments[] = {{0, 0, 1, 2, 2}, {2, 0, 0, 2, 0}, {0, 0, 0, 0, 0}};
  for (const auto& assignment : assignments) {
    OwnedPartitioning p = MakePartitioning(training, 3, assignment);
    OwnedSet centroids;
    CreateNewCodebook(centroids, p.NumberOfPartitions, training);
    for (int j = 0; j < centroids.CodebookSize; ++j) {
      // Two of the assignments leave partitions empty: the second has no vector in 1, the third
      // none in 1 or 2. Zeros give those code vectors known elements before the centroids are
      // computed.
      for (int k = 0; k < 3; ++k) centroids.Book[j].Vector[k] = 0;
    }
    GenerateOptimalCodebook(training, centroids, p);
    for (int code : {0, 1, 11, 12}) {
      EXPECT_EQ(AverageErrorForPartitioning(training, p, code),
                AverageErrorForSolution(training, centroids, p, code))
          << "code " << code;
    }
  }
}

TEST_F(ErrorFunctions, PrintableErrorIsPerVectorForBinaryCodebooks) {
  OwnedSet binary = MakeSet(kFileTypeCodebook, {std::vector<int>(16, 0)}, {}, 1);
  OwnedSet grey = MakeSet(kFileTypeCodebook, {std::vector<int>(16, 0)}, {}, 255);
  // The sets differ only in the last argument, 1 against 255. For the first, the per-element error
  // is multiplied by the vector size, 0.25 x 16 = 4; for the other it is returned unchanged.
  EXPECT_EQ(PrintableError(0.25, binary), 4.0);
  EXPECT_EQ(PrintableError(0.25, grey), 0.25);
}

TEST_F(ErrorFunctionsDeathTest, UnknownErrorFunctions) {
  // The four accepted codes come back as they are; a code outside them ends the run with the
  // number in the message.
  for (int code : {0, 1, 11, 12}) EXPECT_EQ(DistType(code), code);
  EXPECT_EXIT(DistType(5), ExitedWithCode(255),
              Exactly("ERROR: Unknown error function 5 (DistType).\n"));
  OwnedSet training = MakeTrainingSet({{0}});
  OwnedSet codebook = MakeCodebook({{1}});
  OwnedPartitioning p;
  CreateNewPartitioning(p, training, 1);
  EXPECT_EXIT(AverageErrorCBFast(training, codebook, nullptr, 3), ExitedWithCode(255),
              Exactly("ERROR: Unknown error function.\n"));
  EXPECT_EXIT(AverageErrorForSolution(training, codebook, p, 2), ExitedWithCode(255),
              Exactly("ERROR: Unknown error function.\n"));
  EXPECT_EXIT(AverageErrorForPartitioning(training, p, -1), ExitedWithCode(255),
              Exactly("ERROR: Unknown error function.\n"));
}

}  // namespace
