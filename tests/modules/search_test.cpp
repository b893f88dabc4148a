#include "cb/search.h"

#include <omp.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cb/distance.h"
#include "cb/errorfunc.h"
#include "cb/kernels/searchkernels.h"
#include "owners.h"
#include "searchimplementations.h"
#include "testsupport.h"
#include "vectorsets.h"

using testing::ExitedWithCode;

namespace {

class Search : public BalancedAllocations {};
using SearchDeathTest = ThreadsafeDeath<Search>;

// One training vector in a given present partition, searched against a codebook
// of one-element vectors; returns the partition chosen by the partitioning step.
int ChosenPartition(const Vectors& codevectors, int query, int present, int kernel,
                    double* error = nullptr) {
  OwnedSet codebook = MakeCodebook(codevectors);
  OwnedSet training = MakeTrainingSet({{query}});
  OwnedPartitioning p = MakePartitioning(training, codebook.CodebookSize, {present});
  double e = GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, 0, kernel);
  if (error != nullptr) *error = e;
  int chosen = p.PartitionIndex[0];
  EXPECT_EQ(p.PartitionSize[chosen], 1);
  EXPECT_EQ(p.FirstVector[chosen], 0);
  return chosen;
}

TEST_F(Search, TiesGoToTheStartThenToTheLowestIndex) {
  struct Case {
    Vectors codebook;
    int query;
    int present;
    int expected;
  };
  const Case cases[] = {
      {{{0}, {10}, {10}}, 5, 2, 2},  // all three at 25: the start keeps it
      {{{0}, {10}, {10}}, 5, 0, 0},
      {{{0}, {10}, {10}}, 9, 0, 1},  // 1 and 2 both at 1: the lower index
      {{{0}, {10}, {10}}, 9, 2, 2},
      // Equal to code vector 3 while in 5: the exact match ends the scan there,
      // also against the later duplicate 6.
      {{{0}, {1}, {2}, {7}, {9}, {20}, {7}}, 7, 5, 3},
      // The start itself is an exact match: the scan runs on with bound 0 and
      // nothing later (the duplicate 1) can take the vector.
      {{{7}, {7}, {3}}, 7, 1, 1},
      {{{7}, {7}, {3}}, 3, 0, 2},
  };
  for (int kernel : EveryImplementation()) {
    for (const Case& c : cases) {
      EXPECT_EQ(ChosenPartition(c.codebook, c.query, c.present, kernel), c.expected)
          << "query " << c.query << " in " << c.present << ", kernel " << kernel << " on "
          << CurrentSearchTarget();
    }
  }
}

TEST_F(Search, FindNearestVectorKeepsTheStartAmongEqualDistances) {
  OwnedSet codebook = MakeCodebook({{4}, {6}, {6}});
  OwnedSet query = MakeTrainingSet({{5}});
  std::int64_t d = -1;
  EXPECT_EQ(FindNearestVector(query.Book[0], codebook, &d, 2, 0), 2);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(FindNearestVector(query.Book[0], codebook, &d, 1, 0), 1);
  query.Book[0].Vector[0] = 10;
  EXPECT_EQ(FindNearestVector(query.Book[0], codebook, &d, 0, 0), 1);
  EXPECT_EQ(d, 16);
}

TEST_F(Search, PartitioningStepMovesVectorsAndReturnsTheMeanError) {
  // (0) Freq 1 and (4) Freq 3 against (1), (5): (1 x 1 + 1 x 3) / (1 x 4).
  OwnedSet codebook = MakeCodebook({{1}, {5}});
  OwnedSet training = MakeTrainingSet({{0}, {4}}, {1, 3});
  const std::vector<int> starts[] = {{0, 0}, {1, 0}, {1, 1}};
  for (int kernel : EveryImplementation()) {
    for (const auto& start : starts) {
      OwnedPartitioning p = MakePartitioning(training, 2, start);
      EXPECT_EQ(GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, 0, kernel), 1.0);
      EXPECT_EQ(Assignment(p), (std::vector<int>{0, 1}));
      EXPECT_EQ(p.Accumulator[0].Freq, 1);
      EXPECT_EQ(p.Accumulator[1].Freq, 3);
      EXPECT_EQ(p.Accumulator[1].Sum[0], 12);
    }
  }
  OwnedPartitioning p = MakePartitioning(training, 2, {1, 0});
  EXPECT_EQ(GenerateOptimalPartitioningGeneral(training, codebook, p, 0), 1.0);
  EXPECT_EQ(Assignment(p), (std::vector<int>{0, 1}));
}

TEST_F(Search, ExchangedSetsTakeVectorsFreqsAndDivisorFromTheFirstSet) {
  // The codebook's vectors are mapped onto the training set: (1) -> (0) at 1 and
  // (8) -> (10) at 4, weighted by the codebook's Freq 2 and 5 over its TotalFreq 7.
  OwnedSet training = MakeTrainingSet({{0}, {10}}, {1, 3});
  OwnedSet codebook = MakeCodebook({{1}, {8}}, {2, 5});
  OwnedPartitioning p;
  CreateNewPartitioning(p, codebook, training.CodebookSize);
  EXPECT_DOUBLE_EQ(GenerateOptimalPartitioningGeneral(codebook, training, p, 0), 22.0 / 7.0);
  EXPECT_EQ(Assignment(p), (std::vector<int>{0, 1}));
  EXPECT_EQ(p.Accumulator[1].Freq, 5);
}

TEST_F(Search, ExchangedSetsUnderSCMeasureTheFirstSet) {
  // The codebook's binary vectors are mapped onto the training set: (0, 1) to
  // training vector 1 and (1, 0) to training vector 0. The figure is the SC
  // measure of that partitioning of the codebook (N = its TotalFreq 7, M = 2),
  // not the mean SC distance of the search, which is 0 here.
  constexpr int kOne = kBinaryOne;
  OwnedSet training = MakeTrainingSet({{kOne, 0}, {0, kOne}}, {1, 3});
  OwnedSet codebook = MakeCodebook({{0, kOne}, {kOne, 0}}, {2, 5});
  OwnedPartitioning p;
  CreateNewPartitioning(p, codebook, training.CodebookSize);
  // Partition 0 holds 5 units, all with element 0 set; partition 1 holds 2 units,
  // all with element 1 set.
  double expected =
      (std::log2(21.0) + std::log2(56.0) + 2 * std::log2(6.0) + 2 * std::log2(3.0)) / 7.0;
  EXPECT_NEAR(GenerateOptimalPartitioningGeneral(codebook, training, p, 1), expected, 1e-12);
  EXPECT_EQ(Assignment(p), (std::vector<int>{1, 0}));
  EXPECT_EQ(p.Accumulator[0].Freq, 5);
}

TEST_F(Search, OtherDistanceTypes) {
  constexpr int kOne = kBinaryOne;
  OwnedSet codebook = MakeCodebook({{kOne, kOne, 0, 0}, {0, 0, kOne, kOne}});
  OwnedSet training = MakeTrainingSet({{kOne, 0, kOne, 0}, {0, 0, kOne, 0}}, {1, 2});
  OwnedPartitioning p;
  CreateNewPartitioning(p, training, 2);
  // Jaccard: vector 0 is at 2/3 from both (the start wins), vector 1 at 1 and 1/2.
  double expected = (666667.0 * 1 + 500000.0 * 2) / (4 * 3);
  EXPECT_DOUBLE_EQ(GenerateOptimalPartitioningGeneral(training, codebook, p, 11), expected);
  EXPECT_EQ(Assignment(p), (std::vector<int>{0, 1}));
}

TEST_F(SearchDeathTest, UnknownErrorFunction) {
  OwnedSet codebook = MakeCodebook({{1}});
  OwnedSet training = MakeTrainingSet({{0}});
  OwnedPartitioning p;
  CreateNewPartitioning(p, training, 1);
  EXPECT_EXIT(GenerateOptimalPartitioningGeneral(training, codebook, p, 2), ExitedWithCode(255),
              Exactly("ERROR: Unknown error function.\n"));
}

TEST_F(SearchDeathTest, CodeLengthElementsOutOfRange) {
  constexpr int kOne = kBinaryOne;
  const std::string badtraining =
      "ERROR: input vector elements should be either 0 or 1000000 (was %d).\n";
  const std::string badcode =
      "ERROR: code vector elements should be between 0 and 1000000 (was %d).\n";
  auto text = [](const std::string& format, int value) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    return std::string(buffer);
  };
  struct Case {
    Vectors codebook;
    Vectors training;
    std::string expected;
    bool reference;  // the reference search meets the same element
  };
  const Case cases[] = {
      // The first bad element of the first bad training vector, in element order.
      {{{500000, 500000, 500000}, {0, kOne, 0}},
       {{0, kOne, 0}, {kOne, 7, -3}, {2, 0, 0}},
       text(badtraining, 7),
       true},
      {{{0}}, {{0}, {kOne}, {999999}}, text(badtraining, 999999), true},
      // A bad code element ends the run before any training vector is read, so
      // ahead of the bad training element that the reference meets first...
      {{{500000, 0}, {0, kOne + 1}}, {{5, 0}}, text(badcode, kOne + 1), false},
      // ... also where the reference's bound stops before reaching it: vector 0
      // is at distance 0 from code vector 0, and code vector 1 is cut off after
      // its first element.
      {{{0, 0}, {kOne, -5}}, {{0, 0}}, text(badcode, -5), false},
      // Both searches meet it when it is reached within the bound.
      {{{500000, 0}, {0, kOne + 1}}, {{0, 0}}, text(badcode, kOne + 1), true},
  };
  for (const Case& c : cases) {
    OwnedSet codebook = MakeCodebook(c.codebook);
    OwnedSet training = MakeTrainingSet(c.training);
    OwnedPartitioning p;
    CreateNewPartitioning(p, training, codebook.CodebookSize);
    EXPECT_EXIT(GenerateOptimalPartitioningMeanError(training, codebook, p, kDistanceSC),
                ExitedWithCode(255), Exactly(c.expected));
    if (c.reference) {
      EXPECT_EXIT(GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, kDistanceSC,
                                                           kSearchReference),
                  ExitedWithCode(255), Exactly(c.expected));
    }
  }
}

TEST_F(Search, OptimalCodebookLeavesTheCodeVectorOfAnEmptyPartition) {
  OwnedSet training = MakeTrainingSet({{0, 10}, {3, 11}, {7, -3}, {1, 1}}, {1, 2, 2, 1});
  OwnedSet codebook = MakeCodebook({{9, 9}, {9, 9}, {9, 9}, {9, 9}, {5, 6}});
  codebook.Book[4].VectorMean = 42;
  codebook.Book[4].Freq = 8;
  OwnedPartitioning p = MakePartitioning(training, 5, {0, 0, 1, 3});
  GenerateOptimalCodebook(training, codebook, p);
  // Partition 0: (0 + 6, 10 + 22) / 3 -> (2, 11).
  EXPECT_EQ(codebook.Book[0].Vector[0], 2);
  EXPECT_EQ(codebook.Book[0].Vector[1], 11);
  EXPECT_EQ(codebook.Book[0].Freq, 3);
  // Partition 1: (14, -6) / 2 -> (7, -2), since -3 + 0.5 truncates toward zero.
  EXPECT_EQ(codebook.Book[1].Vector[0], 7);
  EXPECT_EQ(codebook.Book[1].Vector[1], -2);
  EXPECT_EQ(codebook.Book[1].VectorMean, 3);
  EXPECT_EQ(codebook.Book[3].Freq, 1);
  // Partitions 2 and 4 are empty: only Freq becomes 0.
  for (int j : {2, 4}) EXPECT_EQ(codebook.Book[j].Freq, 0);
  EXPECT_EQ(codebook.Book[2].Vector[0], 9);
  EXPECT_EQ(codebook.Book[4].Vector[0], 5);
  EXPECT_EQ(codebook.Book[4].Vector[1], 6);
  EXPECT_EQ(codebook.Book[4].VectorMean, 42);
}

TEST_F(Search, LocalRepartitioningMovesOnlyMembersOfThePartition) {
  OwnedSet codebook = MakeCodebook({{0}, {10}, {20}});
  OwnedSet training = MakeTrainingSet({{19}, {1}, {11}, {2}, {0}});
  // Partition 0 holds 0, 1 and 2; partition 1 holds 3 and 4, which stay although
  // they are nearer to code vector 0.
  OwnedPartitioning p = MakePartitioning(training, 3, {0, 0, 0, 1, 1});
  LocalRepartitioningGeneral(training, codebook, p, 0, 0);
  EXPECT_EQ(Assignment(p), (std::vector<int>{2, 0, 1, 1, 1}));
  EXPECT_EQ(p.PartitionSize[0], 1);
  EXPECT_EQ(p.FirstVector[0], 1);
}

TEST_F(Search, RepartitionDueToNewVectorsTakesOnlyStrictlyNearerListedOnes) {
  OwnedSet codebook = MakeCodebook({{3}, {3}, {8}, {8}, {100}});
  OwnedSet training = MakeTrainingSet({{3}, {7}, {9}, {60}});
  OwnedPartitioning p = MakePartitioning(training, 5, {0, 0, 4, 4});
  const int list[] = {1, 3, 2};
  RepartitionDueToNewVectorsGeneral(training, codebook, p, list, 3, 0);
  // (3) equals its present code vector and the listed 1: it stays in 0. (7) and
  // (9) go to the first listed of the equal 3 and 2; (60) is nearer to 100 than
  // to any listed one.
  EXPECT_EQ(Assignment(p), (std::vector<int>{0, 3, 3, 4}));
  codebook.Book[1].Vector[0] = 59;
  RepartitionDueToNewVectorGeneral(training, codebook, p, 1, 0);
  EXPECT_EQ(Assignment(p), (std::vector<int>{0, 3, 3, 1}));
}

TEST_F(Search, EmptyTrainingWeightGivesZeroError) {
  OwnedSet codebook = MakeCodebook({{1}, {5}});
  OwnedSet training = MakeTrainingSet({{0}, {4}}, {0, 0});
  for (int kernel : EveryImplementation()) {
    OwnedPartitioning p;
    CreateNewPartitioning(p, training, 2);
    EXPECT_EQ(GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, 0, kernel), 0.0);
    EXPECT_EQ(Assignment(p), (std::vector<int>{0, 1}));
  }
}

// ---- The fast kernel against the reference -------------------------------------

Vectors RandomVectors(std::mt19937& rng, int count, int vectorsize, int low, int high) {
  std::uniform_int_distribution<int> value(low, high);
  Vectors v(count, std::vector<int>(vectorsize));
  for (auto& vector : v) {
    for (int& e : vector) e = value(rng);
  }
  return v;
}

// Everything a step leaves: the assignment, the lists, the sums and sizes.
struct Outcome {
  std::vector<int> assignment;
  std::vector<int> next;
  std::vector<int> heads;
  std::vector<int> sizes;
  std::vector<int> freqs;
  std::vector<std::int64_t> sums;
  double error;
};

Outcome Step(const Codebook& training, const Codebook& codebook, const std::vector<int>& start,
             int type, int kernel, int repeats) {
  OwnedPartitioning p = MakePartitioning(training, codebook.CodebookSize, start);
  Outcome o;
  for (int r = 0; r < repeats; ++r) {
    o.error = GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, type, kernel);
  }
  o.assignment = Assignment(p);
  o.next.assign(p.NextVector, p.NextVector + p.TrainingSetSize);
  for (int j = 0; j < p.NumberOfPartitions; ++j) {
    o.heads.push_back(p.FirstVector[j]);
    o.sizes.push_back(p.PartitionSize[j]);
    o.freqs.push_back(p.Accumulator[j].Freq);
    o.sums.insert(o.sums.end(), p.Accumulator[j].Sum, p.Accumulator[j].Sum + p.VectorSize);
  }
  return o;
}

void ExpectSameOutcome(const Outcome& fast, const Outcome& reference) {
  EXPECT_EQ(fast.assignment, reference.assignment);
  EXPECT_EQ(fast.next, reference.next);
  EXPECT_EQ(fast.heads, reference.heads);
  EXPECT_EQ(fast.sizes, reference.sizes);
  EXPECT_EQ(fast.freqs, reference.freqs);
  EXPECT_EQ(fast.sums, reference.sums);
  EXPECT_EQ(fast.error, reference.error);  // exactly, not nearly
}

// One and two steps from random starts: the fast step on every target leaves
// what the reference step leaves.
void ExpectKernelsAgree(const Codebook& training, const Codebook& codebook, std::mt19937& rng,
                        int type, bool fastexpected) {
  EXPECT_EQ(FastSearchApplies(training, codebook, type), fastexpected);
  std::uniform_int_distribution<int> partition(0, codebook.CodebookSize - 1);
  std::vector<int> start(training.CodebookSize);
  for (int& s : start) s = partition(rng);
  for (int repeats : {1, 2}) {
    Outcome reference = Step(training, codebook, start, type, kSearchReference, repeats);
    OnEveryTarget([&] {
      ExpectSameOutcome(Step(training, codebook, start, type, kSearchFast, repeats), reference);
    });
  }
}

TEST_F(Search, FastKernelAgreesWithTheReferenceOnManyShapes) {
  std::mt19937 rng(20261222);
  struct Range {
    int low;
    int high;
  };
  // Narrow ranges give many ties and duplicates; the wide one needs 64-bit sums.
  // Every shape meets 8-bit elements and one of the others in turn; codebooks
  // of one block of code vectors, of one more, and of many.
  const Range ranges[] = {{0, 1}, {0, 3}, {-2, 2}, {-100000, 100000}};
  const int sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 64, 100};
  int turn = 0;
  for (int vectorsize : sizes) {
    for (int codebooksize : {1, 2, 5, 33, 64, 65, 256, 4096}) {
      if (codebooksize == 4096 && vectorsize != 1 && vectorsize != 16) continue;
      for (const Range& r : {Range{0, 255}, ranges[turn++ % 4]}) {
        SCOPED_TRACE(testing::Message() << "size " << vectorsize << ", codebook " << codebooksize
                                        << ", range " << r.low << ".." << r.high);
        Vectors codevectors = RandomVectors(rng, codebooksize, vectorsize, r.low, r.high);
        // Duplicated code vectors, and training vectors equal to code vectors.
        if (codebooksize > 2) codevectors[codebooksize - 1] = codevectors[1];
        Vectors trainvectors = RandomVectors(rng, 200, vectorsize, r.low, r.high);
        for (int i = 0; i < 200; i += 7) trainvectors[i] = codevectors[i % codebooksize];
        std::vector<int> freqs(200);
        for (int i = 0; i < 200; ++i) freqs[i] = 1 + i % 5;
        OwnedSet codebook = MakeCodebook(codevectors);
        OwnedSet training = MakeTrainingSet(trainvectors, freqs);
        ExpectKernelsAgree(training, codebook, rng, 0, true);
      }
    }
  }
}

TEST_F(Search, BulkMovesAgreeWithTheReferenceForOtherTypes) {
  // Code vectors of bit probabilities against binary training vectors.
  std::mt19937 rng(99);
  for (int type : {1, 11, 12}) {
    for (int vectorsize : {1, 4, 9}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", size " << vectorsize);
      Vectors codevectors = RandomVectors(rng, 12, vectorsize, 0, 4);
      Vectors trainvectors = RandomVectors(rng, 150, vectorsize, 0, 1);
      for (auto& v : codevectors) {
        for (int& e : v) e *= kBinaryOne / 4;  // probabilities 0, 0.25, ..., 1
      }
      for (auto& v : trainvectors) {
        for (int& e : v) e *= kBinaryOne;
      }
      OwnedSet codebook = MakeCodebook(codevectors);
      OwnedSet training = MakeTrainingSet(trainvectors, std::vector<int>(150, 2));
      ExpectKernelsAgree(training, codebook, rng, type, true);
    }
  }
}

// Random binary training vectors, some of them equal to rounded code vectors.
Vectors RandomBits(std::mt19937& rng, int count, int vectorsize) {
  Vectors v = RandomVectors(rng, count, vectorsize, 0, 1);
  for (auto& vector : v) {
    for (int& e : vector) e *= kBinaryOne;
  }
  return v;
}

TEST_F(Search, CodeLengthTablesAgreeWithTheReferenceOnManyShapes) {
  std::mt19937 rng(20261223);
  constexpr int kOne = kBinaryOne;
  // Code vectors of probabilities drawn from these values: quarters give many
  // equal distances, pure 0 and 1000000 exact matches (distance 0) and the
  // substituted extremes, the neighbours of the extremes the largest finite terms.
  const std::vector<int> coarse = {0, 250000, 500000, 750000, kOne};
  const std::vector<int> binary = {0, kOne};
  const std::vector<int> nearextremes = {0, 1, 2, 500000, 999998, 999999, kOne};
  const std::vector<int> full = {};  // anything in 0..1000000, extremes mixed in
  const std::vector<int>* palettes[] = {&coarse, &binary, &nearextremes, &full};
  // Every shape meets the coarse palette and one of the others in turn.
  int turn = 0;
  for (int vectorsize : {1, 3, 7, 8, 9, 15, 16, 17, 64}) {
    for (int codebooksize : {1, 2, 5, 33, 65, 256}) {
      for (const std::vector<int>* palette : {palettes[0], palettes[1 + turn++ % 3]}) {
        SCOPED_TRACE(testing::Message() << "size " << vectorsize << ", codebook " << codebooksize
                                        << ", palette of " << palette->size());
        Vectors codevectors(codebooksize, std::vector<int>(vectorsize));
        std::uniform_int_distribution<int> any(0, kOne);
        std::uniform_int_distribution<std::size_t> pick(0,
                                                        palette->empty() ? 0 : palette->size() - 1);
        for (auto& v : codevectors) {
          for (int& e : v) {
            if (!palette->empty()) {
              e = (*palette)[pick(rng)];
            } else {
              int r = any(rng);
              e = r % 10 == 0 ? 0 : (r % 10 == 1 ? kOne : r);
            }
          }
        }
        // Duplicated code vectors, including one of the start candidates' ties.
        if (codebooksize > 2) codevectors[codebooksize - 1] = codevectors[1];
        if (codebooksize > 4) codevectors[3] = codevectors[0];
        Vectors trainvectors = RandomBits(rng, 200, vectorsize);
        // Training vectors equal to the rounded code vectors: exact matches where
        // the code vector is binary, near ones elsewhere.
        for (int i = 0; i < 200; i += 5) {
          const std::vector<int>& c = codevectors[i % codebooksize];
          for (int k = 0; k < vectorsize; ++k) trainvectors[i][k] = c[k] >= kOne / 2 ? kOne : 0;
        }
        std::vector<int> freqs(200);
        for (int i = 0; i < 200; ++i) freqs[i] = 1 + i % 4;
        OwnedSet codebook = MakeCodebook(codevectors);
        OwnedSet training = MakeTrainingSet(trainvectors, freqs);
        ExpectKernelsAgree(training, codebook, rng, kDistanceSC, true);
      }
    }
  }
}

TEST_F(Search, CodeLengthTablesKeepTheSelectionRules) {
  // Distances in millionths of a bit of one-element training vectors against
  // (0), (500000), (500000), (1000000): a clear bit is at 0, 1000000, 1000000 and
  // 20931569, a set bit at 20931569, 1000000, 1000000 and 0.
  constexpr int kOne = kBinaryOne;
  const Vectors codevectors = {{0}, {500000}, {500000}, {kOne}};
  struct Case {
    int query;
    int present;
    int expected;
  };
  const Case cases[] = {
      {0, 2, 0},                              // exact match found by the scan
      {kOne, 0, 3},                           // exact match at the end
      {0, 3, 0},    {kOne, 1, 3}, {0, 0, 0},  // the start itself is an exact match
  };
  for (int kernel : EveryImplementation()) {
    for (const Case& c : cases) {
      OwnedSet codebook = MakeCodebook(codevectors);
      OwnedSet training = MakeTrainingSet({{c.query}});
      OwnedPartitioning p = MakePartitioning(training, 4, {c.present});
      GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, kDistanceSC, kernel);
      EXPECT_EQ(p.PartitionIndex[0], c.expected)
          << "query " << c.query << " in " << c.present << ", kernel " << kernel << " on "
          << CurrentSearchTarget();
    }
  }
  // Without exact matches: a clear bit against (500000), (400000), (400000),
  // (600000) is at 1, 0.737, 0.737 and 1.32 bits, a set bit at 1, 1.32, 1.32
  // and 0.737. The start keeps its tie, then the lower index wins.
  const Case ties[] = {{0, 2, 2}, {0, 0, 1}, {0, 3, 1}, {kOne, 1, 3}, {kOne, 0, 3}};
  for (int kernel : EveryImplementation()) {
    for (const Case& c : ties) {
      OwnedSet codebook = MakeCodebook({{500000}, {400000}, {400000}, {600000}});
      OwnedSet training = MakeTrainingSet({{c.query}});
      OwnedPartitioning p = MakePartitioning(training, 4, {c.present});
      double error =
          GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, kDistanceSC, kernel);
      EXPECT_EQ(p.PartitionIndex[0], c.expected)
          << "query " << c.query << " in " << c.present << ", kernel " << kernel << " on "
          << CurrentSearchTarget();
      // -log2(0.6) bits either way, in rounded millionths.
      EXPECT_EQ(error, 736966.0);
    }
  }
}

TEST_F(Search, CodeLengthScreeningAtItsLimits) {
  // The coarse sums screen the code vectors only while the smallest one stays
  // clear of saturation: 17 elements of about 20 bits each against a training
  // vector they all contradict saturate them, and the full sums decide; vectors
  // of more than 128 elements have no coarse tables. Exact matches and ties
  // included, the step agrees with the reference on every target.
  constexpr int kOne = kBinaryOne;
  std::mt19937 rng(29);
  for (int vectorsize : {17, 128, 129, 200}) {
    SCOPED_TRACE(testing::Message() << "size " << vectorsize);
    const std::vector<int> zeros(vectorsize, 0), ones(vectorsize, kOne);
    std::vector<int> near(vectorsize, 1), mixed(vectorsize, 999999);
    for (int k = 0; k < vectorsize; k += 3) mixed[k] = 2;
    for (const Vectors& codevectors :
         {Vectors{zeros, near, mixed, near, ones, zeros}, Vectors{zeros, near, zeros, near}}) {
      OwnedSet codebook = MakeCodebook(codevectors);
      OwnedSet training = MakeTrainingSet({ones, zeros, ones, zeros, ones}, {1, 2, 3, 4, 5});
      ExpectKernelsAgree(training, codebook, rng, kDistanceSC, true);
    }
  }
}

TEST_F(Search, SquaredKernelsAtTheRangeLimitsOfTheirSums) {
  // Elements spanning exactly low..high in both sets, the largest squared
  // distance of the step computed and compared (each training vector starts at
  // the far code vector), on either side of the limit of each kernel: the
  // 16-bit products (R <= 16383 and 3 n R^2 < 2^31 - 1 for elements within R of
  // the middle), the 64-bit sums (a span within 2^31 - 1 and n x span^2 within
  // 2^63 - 1) and beyond them the saturating reference on all threads.
  struct Case {
    int vectorsize;
    std::int64_t low;
    std::int64_t high;
    bool squared16;
    bool squared64;
  };
  const Case cases[] = {
      {1, 0, 32766, true, true},      // R = 16383
      {1, 0, 32767, false, true},     // R = 16384
      {16, -6688, 6688, true, true},  // 3 x 16 x 6688^2 = 2147008512 fits
      {16, -6689, 6689, false, true},    {16, -6688, 6689, false, true},  // an odd span: R = 6689
      {17, -6688, 6688, false, true},    {1, 0, INT_MAX, false, true},
      {1, -1, INT_MAX, false, false},    // a span of 2^31
      {2, INT_MIN + 1, 0, false, true},  // 2 x (2^31 - 1)^2 fits 64 bits
      {3, INT_MIN + 1, 0, false, false}, {4, 0, 1518500249, false, true},  // 4 x 1518500249^2 fits
      {4, 0, 1518500250, false, false},  {3, INT_MIN, INT_MAX, false, false},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vectorsize << " x " << c.low << ".." << c.high);
    EXPECT_EQ(Squared16Applies(c.low, c.high, c.vectorsize), c.squared16);
    EXPECT_EQ(Squared64Applies(c.low, c.high, c.vectorsize), c.squared64);
    const int low = static_cast<int>(c.low), high = static_cast<int>(c.high);
    const int middle = static_cast<int>((c.low + c.high) / 2);
    const std::vector<int> lows(c.vectorsize, low), highs(c.vectorsize, high);
    std::vector<int> mixed(c.vectorsize, middle);
    for (int k = 0; k < c.vectorsize; k += 2) mixed[k] = low;
    std::vector<int> other = mixed;
    other[0] = high;
    OwnedSet codebook = MakeCodebook({lows, highs, mixed, other, lows});
    OwnedSet training =
        MakeTrainingSet({highs, lows, mixed, highs, other, lows}, {1, 2, 3, 1, 5, 1});
    const std::vector<int> start = {0, 1, 1, 0, 2, 1};
    const Outcome reference = Step(training, codebook, start, 0, kSearchReference, 1);
    EXPECT_EQ(reference.assignment[0], 1);
    EXPECT_EQ(reference.assignment[1], 0);
    EXPECT_EQ(FastSearchApplies(training, codebook, 0), c.squared16 || c.squared64);
    OnEveryTarget(
        [&] { ExpectSameOutcome(Step(training, codebook, start, 0, kSearchFast, 1), reference); });
    ExpectKernelsAgree(training, codebook, rng, 0, c.squared16 || c.squared64);
  }
}

TEST_F(Search, ExtremeElementsChooseBySaturatedDistancesAndAddThemExactly) {
  // Vector 0 is at least 2^63 from every code vector: the saturated distances
  // tie and its start keeps it. Its error, (2^32 - 1)^2 + (2^31 - 1)^2 times 3,
  // counts in full: the mean of the exact total.
  std::mt19937 rng(7);
  OwnedSet codebook = MakeCodebook({{INT_MIN, INT_MAX, 0}, {INT_MAX, INT_MIN, 0}, {0, 0, 0}});
  OwnedSet training =
      MakeTrainingSet({{INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, INT_MAX, 5}, {1, -1, 0}}, {3, 1, 2});
  ExpectKernelsAgree(training, codebook, rng, 0, false);
  const ErrorSum far =
      static_cast<ErrorSum>(UINT32_MAX) * UINT32_MAX + static_cast<ErrorSum>(INT_MAX) * INT_MAX;
  const double expected = static_cast<double>(3 * far + 25 + 2 * 2) / 18.0;
  for (int kernel : EveryImplementation()) {
    OwnedPartitioning p;
    CreateNewPartitioning(p, training, 3);
    EXPECT_EQ(GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, 0, kernel), expected);
    EXPECT_EQ(Assignment(p), (std::vector<int>{0, 0, 2}));
  }
}

TEST_F(Search, SameResultsOnAnyNumberOfThreads) {
  // Passes large enough to run on several threads, for every kernel family:
  // the same partitioning and error for 1, 2, 3 and 7 threads, as the reference.
  constexpr int kOne = kBinaryOne;
  std::mt19937 rng(23);
  struct Case {
    int type;
    int low;
    int high;
  };
  const Case cases[] = {
      {kDistanceMSE, 0, 255},            // 16-bit products
      {kDistanceMSE, -200000, 200000},   // 64-bit sums
      {kDistanceMSE, INT_MIN, INT_MAX},  // the reference on all threads
      {kDistanceSC, 0, kOne},            // code lengths
      {kDistanceJaccard, 0, 1},          // counts
  };
  const int threads = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.low << ".." << c.high);
    Vectors codevectors = RandomVectors(rng, 300, 16, c.low, c.high);
    Vectors trainvectors = RandomVectors(rng, 3000, 16, c.type == kDistanceSC ? 0 : c.low,
                                         c.type == kDistanceSC ? 1 : c.high);
    if (c.type != kDistanceMSE) {
      for (auto& v : trainvectors) {
        for (int& e : v) e *= kOne;
      }
    }
    if (c.type == kDistanceJaccard) {
      for (auto& v : codevectors) {
        for (int& e : v) e *= kOne;
      }
    }
    for (int i = 0; i < 3000; i += 9) {  // exact matches, or near ones under SC
      trainvectors[i] = codevectors[i % 300];
      if (c.type == kDistanceSC) {
        for (int& e : trainvectors[i]) e = e >= kOne / 2 ? kOne : 0;
      }
    }
    OwnedSet codebook = MakeCodebook(codevectors);
    OwnedSet training = MakeTrainingSet(trainvectors, std::vector<int>(3000, 3));
    std::vector<int> start(3000);
    for (int i = 0; i < 3000; ++i) start[i] = (i * 7) % 300;
    const Outcome reference = Step(training, codebook, start, c.type, kSearchReference, 1);
    for (int n : {1, 2, 3, 7}) {
      omp_set_num_threads(n);
      SCOPED_TRACE(testing::Message() << n << " threads");
      ExpectSameOutcome(Step(training, codebook, start, c.type, kSearchFast, 1), reference);
    }
    omp_set_num_threads(threads);
  }
}

// ---- The Jaccard and Dice counts against the reference ------------------------

// The figure AverageErrorCBFastMeanError gives, by one FindNearestVector per
// training vector from the given starts (from code vector 0 when there are none).
double ReferenceCBFast(const Codebook& first, const Codebook& codebook,
                       const std::vector<int>* starts, int type, bool weighted) {
  std::int64_t total = 0;
  for (int i = 0; i < first.CodebookSize; ++i) {
    std::int64_t d = 0;
    FindNearestVector(first.Book[i], codebook, &d, starts != nullptr ? (*starts)[i] : 0, type);
    total += d * (weighted ? first.Book[i].Freq : 1);
  }
  const std::int64_t divisor = static_cast<std::int64_t>(VectorSize(first)) *
                               (weighted ? first.TotalFreq : first.CodebookSize);
  return static_cast<double>(total) / static_cast<double>(divisor);
}

// The searches without moves, from the given starts and from code vector 0, with
// and without weights: the same choices and totals from both kernels, and the
// same figure from AverageErrorCBFastMeanError for a training set and for a
// codebook-kind copy of it (every vector counted once) as from the plain search.
void ExpectSearchesAgree(const Vectors& trainvectors, const std::vector<int>& freqs,
                         const Codebook& codebook, const std::vector<int>& start, int type) {
  OwnedSet training = MakeTrainingSet(trainvectors, freqs);
  OwnedSet unweighted = MakeSet(kFileTypeCodebook, trainvectors, freqs);
  const int n = training.CodebookSize;
  OwnedPartitioning p = MakePartitioning(training, codebook.CodebookSize, start);
  for (const int* starts : {static_cast<const int*>(nullptr), start.data()}) {
    for (bool weighted : {true, false}) {
      std::vector<int> reference(n, -1);
      const ErrorSum total = SearchTrainingSet(training, codebook, starts, weighted, type,
                                               kSearchReference, reference.data());
      OnEveryTarget([&] {
        std::vector<int> fast(n, -1);
        EXPECT_TRUE(SearchTrainingSet(training, codebook, starts, weighted, type, kSearchFast,
                                      fast.data()) == total);
        EXPECT_EQ(fast, reference);
      });
    }
  }
  OnEveryTarget([&] {
    EXPECT_EQ(AverageErrorCBFastMeanError(training, codebook, nullptr, type),
              ReferenceCBFast(training, codebook, nullptr, type, true));
    EXPECT_EQ(AverageErrorCBFastMeanError(training, codebook, &p, type),
              ReferenceCBFast(training, codebook, &start, type, true));
    EXPECT_EQ(AverageErrorCBFastMeanError(unweighted, codebook, &p, type),
              ReferenceCBFast(unweighted, codebook, &start, type, false));
  });
  EXPECT_EQ(Assignment(p), start);  // the starts only
}

TEST_F(Search, SetCountsAgreeWithTheReferenceOnManyShapes) {
  std::mt19937 rng(20261224);
  constexpr int kOne = kBinaryOne;
  // Binary vectors as the measures mean them; small integers, where equal zeros,
  // equal nonzero elements and differences all mix and distances tie often; all
  // zeros, where every distance is 0 / 0; and mostly zeros.
  const std::vector<int> binary = {0, kOne};
  const std::vector<int> small = {0, 1, 2, -1};
  const std::vector<int> zeros = {0};
  const std::vector<int> sparse = {0, 0, 0, 0, 0, 0, 0, kOne};
  const std::vector<int>* palettes[] = {&binary, &small, &zeros, &sparse};
  auto draw = [&](const std::vector<int>& palette, int count, int vectorsize) {
    std::uniform_int_distribution<std::size_t> pick(0, palette.size() - 1);
    Vectors v(count, std::vector<int>(vectorsize));
    for (auto& vector : v) {
      for (int& e : vector) e = palette[pick(rng)];
    }
    return v;
  };
  // Every shape meets one palette, in turn.
  int turn = 0;
  for (int type : {kDistanceJaccard, kDistanceDice}) {
    for (int vectorsize : {1, 2, 3, 7, 8, 9, 15, 16, 17, 300}) {
      for (int codebooksize : {1, 3, 33, 65, 256}) {
        if (vectorsize > 17 && codebooksize > 33) continue;  // size 300: small codebooks only
        {
          const std::vector<int>* palette = palettes[turn++ % 4];
          SCOPED_TRACE(testing::Message()
                       << "type " << type << ", size " << vectorsize << ", codebook "
                       << codebooksize << ", palette of " << palette->size());
          Vectors codevectors = draw(*palette, codebooksize, vectorsize);
          // Duplicated code vectors and an all-zero one.
          if (codebooksize > 2) codevectors[codebooksize - 1] = codevectors[1];
          if (codebooksize > 4) codevectors[3] = std::vector<int>(vectorsize, 0);
          Vectors trainvectors = draw(*palette, 120, vectorsize);
          // Training vectors equal to code vectors, all-zero ones and duplicates.
          for (int i = 0; i < 120; i += 5) trainvectors[i] = codevectors[i % codebooksize];
          for (int i = 1; i < 120; i += 17) trainvectors[i] = std::vector<int>(vectorsize, 0);
          for (int i = 2; i < 120; i += 11) trainvectors[i] = trainvectors[i - 2];
          std::vector<int> freqs(120);
          for (int i = 0; i < 120; ++i) freqs[i] = 1 + i % 3;
          OwnedSet codebook = MakeCodebook(codevectors);
          OwnedSet training = MakeTrainingSet(trainvectors, freqs);
          ExpectKernelsAgree(training, codebook, rng, type, true);
          std::uniform_int_distribution<int> partition(0, codebooksize - 1);
          std::vector<int> start(120);
          for (int& p : start) p = partition(rng);
          ExpectSearchesAgree(trainvectors, freqs, codebook, start, type);
        }
      }
    }
  }
}

TEST_F(Search, SetCountsKeepTheSelectionRules) {
  // Against (M, M, 0, 0), (M, 0, M, 0), (M, 0, M, 0), (0, 0, 0, 0), (0, 0, 0, 0):
  // (M, 0, 0, 0) is at Jaccard 1/2 (Dice 1/3) from the first three and at 1 from
  // the zeros; (0, 0, 0, 0) at 1 from the first three and at 0 / 0, taken as 0,
  // from the zeros.
  constexpr int M = kBinaryOne;
  const Vectors codevectors = {
      {M, M, 0, 0}, {M, 0, M, 0}, {M, 0, M, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  const std::vector<int> one = {M, 0, 0, 0}, none = {0, 0, 0, 0};
  struct Case {
    std::vector<int> query;
    int present;
    int expected;
  };
  const Case cases[] = {
      {one, 2, 2},                 // the start keeps its tie
      {one, 3, 0},                 // then the lowest index
      {one, 4, 0},  {none, 0, 3},  // the first exact match, not the later duplicate
      {none, 4, 4},                // the start itself is an exact match
  };
  for (int type : {kDistanceJaccard, kDistanceDice}) {
    for (int kernel : EveryImplementation()) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << type << ", kernel " << kernel << ", start " << c.present);
        OwnedSet codebook = MakeCodebook(codevectors);
        OwnedSet training = MakeTrainingSet({c.query});
        OwnedPartitioning p = MakePartitioning(training, 5, {c.present});
        double error =
            GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, type, kernel);
        EXPECT_EQ(p.PartitionIndex[0], c.expected);
        const double distance =
            c.query == none ? 0.0 : (type == kDistanceJaccard ? 500000.0 : 333333.0);
        EXPECT_EQ(error, distance / 4);
        int nearest = -1;
        SearchTrainingSet(training, codebook, &c.present, true, type, kernel, &nearest);
        EXPECT_EQ(nearest, c.expected);
      }
    }
  }
}

TEST_F(Search, SetCountsAtTheLargestVectorSize) {
  // Up to 65535 elements both counts share one unsigned 32-bit sum per code
  // vector; equal nonzero vectors make it largest. Beyond, the reference search.
  std::mt19937 rng(3);
  for (int vectorsize : {65535, 65536}) {
    SCOPED_TRACE(vectorsize);
    const std::vector<int> five(vectorsize, 5), zero(vectorsize, 0);
    std::vector<int> mixed = five;
    for (int k = 0; k < vectorsize; k += 3) mixed[k] = 0;
    OwnedSet codebook = MakeCodebook({mixed, five, zero});
    OwnedSet training = MakeTrainingSet({five, zero, mixed, five}, {1, 2, 3, 4});
    for (int type : {kDistanceJaccard, kDistanceDice}) {
      ExpectKernelsAgree(training, codebook, rng, type, vectorsize == 65535);
      OwnedPartitioning p = MakePartitioning(training, 3, {0, 0, 1, 2});
      EXPECT_EQ(GenerateOptimalPartitioningMeanError(training, codebook, p, type), 0.0);
      EXPECT_EQ(Assignment(p), (std::vector<int>{1, 2, 0, 1}));
    }
  }
}

}  // namespace
