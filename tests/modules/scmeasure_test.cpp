#include "cb/scmeasure.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cb/distance.h"
#include "owners.h"
#include "searchimplementations.h"
#include "testsupport.h"
#include "vectorsets.h"

using testing::ExitedWithCode;

namespace {

class SCMeasure : public BalancedAllocations {};
using SCMeasureDeathTest = ThreadsafeDeath<SCMeasure>;

constexpr int kOne = kBinaryOne;

std::string Bits(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

TEST_F(SCMeasure, IsThePlainSumsToTheBit) {
  // Random binary sets in random partitionings, with totals of frequency small,
  // near the end of the lg table and past it (terms beyond 2^22), empty
  // partitions and partitions of one vector.
  std::mt19937 rng(17);
  struct Case {
    int vectors;
    int vectorsize;
    int partitions;
    int largestfreq;
  };
  const Case cases[] = {
      {1, 1, 1, 1}, {40, 3, 5, 1}, {300, 9, 17, 50}, {64, 2, 3, 70000}, {2, 2, 2, 4300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.vectors << " vectors of " << c.vectorsize << " in " << c.partitions);
    std::uniform_int_distribution<int> bit(0, 1), freq(0, c.largestfreq),
        partition(0, c.partitions - 1);
    Vectors vectors(c.vectors, std::vector<int>(c.vectorsize));
    for (auto& v : vectors) {
      for (int& e : v) e = bit(rng) * kOne;
    }
    std::vector<int> freqs(c.vectors), partitions(c.vectors);
    for (int& f : freqs) f = freq(rng);
    freqs[0] = c.largestfreq;
    for (int& p : partitions) p = partition(rng);
    OwnedSet training = MakeTrainingSet(vectors, freqs);
    OwnedSet codebook = MakeCodebook(Vectors(c.partitions, std::vector<int>(c.vectorsize, 0)));
    OwnedPartitioning p = MakePartitioning(training, c.partitions, partitions);
    EXPECT_EQ(Bits(AverageErrorForSolutionSC(training, codebook, p)),
              Bits(AverageErrorForSolutionSCPlainly(training, codebook, p)));
  }
}

TEST_F(SCMeasureDeathTest, RefusesNegativeFrequencies) {
  struct Case {
    std::vector<int> freqs;
    std::string expected;
  };
  const Case cases[] = {
      // A positive total: the vector is named.
      {{4, -1, 2}, "ERROR: SC measure of a negative frequency (-1 of vector 1).\n"},
      // A total of 0 has nothing to code, but its counts would have no bound.
      {{3, 0, -3}, "ERROR: SC measure of a negative frequency (-3 of vector 2).\n"},
      // A negative total is refused as such first.
      {{-4, 1, 0}, "ERROR: SC measure of a negative total frequency (-3).\n"},
  };
  for (const Case& c : cases) {
    OwnedSet training = MakeTrainingSet({{kOne}, {0}, {kOne}}, c.freqs);
    OwnedSet codebook = MakeCodebook({{0}, {kOne}});
    OwnedPartitioning p = MakePartitioning(training, 2, {0, 1, 1});
    EXPECT_EXIT(AverageErrorForSolutionSC(training, codebook, p), ExitedWithCode(255),
                Exactly(c.expected));
  }
}

}  // namespace
