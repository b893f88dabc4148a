// The figures of a set split into shares, each share's totals computed on its
// own and merged, against the figures of the whole set: equal to the bit, for
// splits at every boundary and at random ones (empty shares included).
#include "cb/shares/sharefigures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cb/distance.h"
#include "cb/measure.h"
#include "cb/shares/centroidsums.h"
#include "cb/shares/nearestpairs.h"
#include "cb/shares/partitionpairs.h"
#include "owners.h"
#include "vectorsets.h"

namespace {

// ---- Random sets -------------------------------------------------------------

// Elements drawn from a few values, so that distances tie and vectors repeat
// (also across share edges).
Vectors RandomVectors(std::mt19937& rng, int n, int d, const std::vector<int>& values) {
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  Vectors vectors(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(d)));
  for (auto& v : vectors) {
    for (int& e : v) e = values[pick(rng)];
  }
  return vectors;
}

// Frequencies 0 to 3 with, unless small, huge ones (2^26) and negative ones;
// the total stays within 32 bits and above 0. (The SC measure refuses
// negative frequencies and takes time in proportion to the total.)
std::vector<int> RandomFreqs(std::mt19937& rng, int n, bool small) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::vector<int> freqs(static_cast<std::size_t>(n));
  for (int& f : freqs) {
    const int k = kind(rng);
    f = small ? k % 4 : (k == 0 ? 1 << 26 : (k == 1 ? -2 : k % 4));
  }
  freqs[0] = small ? 3 : 1 << 26;  // the total is above 0
  return freqs;
}

const std::vector<int> kSmall = {0, 1, 2, 5};
const std::vector<int> kExtreme = {INT_MIN, INT_MIN + 1, 0, INT_MAX - 1, INT_MAX};
const std::vector<int> kBinary = {0, kBinaryOne};
const std::vector<int> kProbabilities = {0, 1, 250000, 500000, 999999, kBinaryOne};

// Boundaries of shares: every single split, then random ones.
std::vector<std::vector<int>> Splits(std::mt19937& rng, int n) {
  std::vector<std::vector<int>> splits;
  for (int k = 0; k <= n; ++k) splits.push_back({k});
  std::uniform_int_distribution<int> cut(0, n);
  for (int r = 0; r < 6; ++r) {
    std::vector<int> cuts(static_cast<std::size_t>(1 + r));
    for (int& c : cuts) c = cut(rng);
    std::sort(cuts.begin(), cuts.end());
    splits.push_back(cuts);
  }
  return splits;
}

// ---- The run in shares -------------------------------------------------------

// Views of the shares of a set between the cuts.
struct Shares {
  std::vector<Codebook> views;
  std::vector<Share> shares;
  Shares(const Codebook& set, const std::vector<int>& cuts) : views(cuts.size() + 1) {
    int first = 0;
    for (std::size_t s = 0; s <= cuts.size(); ++s) {
      const int end = s < cuts.size() ? cuts[s] : set.CodebookSize;
      shares.push_back(ShareOfSet(set, first, end - first, views[s]));
      first = end;
    }
  }
};

// The records of the given indices as a set of their own (no blocks).
Codebook Gathered(const Codebook& set, const std::vector<int>& indices,
                  std::vector<BookNode>& nodes) {
  nodes.clear();
  for (int i : indices) nodes.push_back(set.Book[i]);
  Codebook view = set;
  view.Book = nodes.data();
  view.CodebookSize = view.AllocatedSize = static_cast<int>(nodes.size());
  return view;
}

// The dissimilarities from the partitions gathered, each in reverse order.
void GatherDissimilarities(const Codebook& set, const std::vector<int>& pairs, int partitions,
                           std::int64_t totalfreq, RunFigures& figures) {
  std::vector<int> order(pairs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(order.size() - 1 - i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return pairs[a] < pairs[b]; });
  std::vector<int> labels;
  for (int i : order) labels.push_back(pairs[i]);
  std::vector<BookNode> nodes;
  const Codebook gathered = Gathered(set, order, nodes);
  std::vector<double> out(static_cast<std::size_t>(std::max(partitions, 1)));
  GatheredDissimilarities(gathered, labels.data(), 0, partitions, out.data());
  SetDissimilarities(figures, out.data(), totalfreq);
}

// The double way's second direction from every share, merged in a shuffled
// order (the tie rule must not depend on it).
void AddBackward(const Shares& split, const Codebook& codebook, const std::vector<int>& starts,
                 RunFigures& figures) {
  const int m = codebook.CodebookSize;
  std::vector<std::size_t> order(split.shares.size());
  for (std::size_t s = 0; s < order.size(); ++s) order[s] = s;
  std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(order.size())));
  std::vector<NearestPair> merged(static_cast<std::size_t>(m));
  ClearNearestPairs(merged.data(), m);
  for (std::size_t s : order) {
    std::vector<NearestPair> own(static_cast<std::size_t>(m));
    ClearNearestPairs(own.data(), m);
    AddShareNearestPairs(split.shares[s], codebook, starts.data(), own.data());
    MergeNearestPairs(merged.data(), own.data(), starts.data(), m);
  }
  AddBackwardFigures(merged.data(), codebook, figures);
}

// The centroids of a partitioning from the shares' sums, merged in reverse.
void ShareCentroids(const Shares& split, const std::vector<int>& labels, Codebook& codebook) {
  const int vectorsize = VectorSize(codebook);
  CentroidSums merged;
  CreateCentroidSums(merged, codebook.CodebookSize, vectorsize);
  for (std::size_t s = split.shares.size(); s-- > 0;) {
    CentroidSums own;
    CreateCentroidSums(own, codebook.CodebookSize, vectorsize);
    AddShareCentroidSums(split.shares[s], labels.data() + split.shares[s].First, own);
    MergeCentroidSums(merged, own);
    FreeCentroidSums(own);
  }
  CentroidsOfSums(merged, codebook);
  FreeCentroidSums(merged);
}

// The figures of a run in the shares between the cuts: every share's totals
// into a record of its own, the records merged in the set's order.
void ShareRun(const Codebook& trainingset, Codebook& codebook, const std::vector<int>* labels,
              const FigureRequest& request, const std::vector<int>& cuts, RunFigures& figures) {
  const Shares split(trainingset, cuts);
  if (labels != nullptr) ShareCentroids(split, *labels, codebook);
  std::vector<int> pairs(static_cast<std::size_t>(trainingset.CodebookSize) + 1);
  ShareFigures merged;
  CreateShareFigures(merged, codebook, VectorSize(trainingset), request);
  for (const Share& share : split.shares) {
    ShareFigures own;
    CreateShareFigures(own, codebook, VectorSize(trainingset), request);
    AddShareFigures(share, codebook, labels != nullptr ? labels->data() + share.First : nullptr,
                    request, own, pairs.data() + share.First);
    MergeShareFigures(merged, own);
    FreeShareFigures(own);
  }
  FinishRunFigures(merged, codebook, request, figures);
  pairs.pop_back();
  if (request.Table) {
    GatherDissimilarities(trainingset, pairs, codebook.CodebookSize, merged.Forward.TotalFreq,
                          figures);
  }
  if (request.DoubleWay) AddBackward(split, codebook, pairs, figures);
  FreeShareFigures(merged);
}

// ---- Comparison ----------------------------------------------------------------

std::string Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return std::to_string(value) + " (" + std::to_string(bits) + ")";
}

void ExpectSameTotals(const PairingTotals& a, const PairingTotals& b) {
  EXPECT_EQ(a.Entries, b.Entries);
  EXPECT_EQ(a.TotalFreq, b.TotalFreq);
  EXPECT_TRUE(a.Error == b.Error);
  EXPECT_EQ(a.Divisor, b.Divisor);
  EXPECT_TRUE(a.AbsoluteError == b.AbsoluteError);
  EXPECT_EQ(a.Equal, b.Equal);
}

void ExpectSameFigures(const RunFigures& whole, const RunFigures& shares) {
  ASSERT_EQ(whole.Directions, shares.Directions);
  for (int d = 0; d < whole.Directions; ++d) {
    ExpectSameTotals(whole.Totals[d], shares.Totals[d]);
    EXPECT_EQ(whole.Equal[d], shares.Equal[d]);
  }
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(Bits(whole.MSE[d]), Bits(shares.MSE[d]));
    EXPECT_EQ(Bits(whole.MAE[d]), Bits(shares.MAE[d]));
  }
  EXPECT_EQ(whole.PerVectorSize, shares.PerVectorSize);
  ASSERT_EQ(whole.RowCount, shares.RowCount);
  for (int p = 0; p < whole.RowCount; ++p) {
    const PartitionRow& a = whole.Rows[p];
    const PartitionRow& b = shares.Rows[p];
    EXPECT_EQ(a.Freq, b.Freq);
    EXPECT_EQ(a.Uniq, b.Uniq);
    EXPECT_TRUE(a.SquaredError == b.SquaredError);
    EXPECT_EQ(Bits(a.MSE), Bits(b.MSE));
    EXPECT_EQ(Bits(a.Dissimilarity), Bits(b.Dissimilarity));
  }
  EXPECT_EQ(Bits(whole.AverageDissimilarity), Bits(shares.AverageDissimilarity));
  EXPECT_EQ(Bits(whole.Distortion), Bits(shares.Distortion));
}

// A codebook of one zero vector per partition, as a run with a partitioning
// builds it.
Codebook ZeroCodebook(const Codebook& trainingset, int partitions) {
  Codebook codebook;
  CreateNewCodebook(codebook, partitions, trainingset);
  for (int j = 0; j < partitions; ++j) {
    std::fill_n(codebook.Book[j].Vector, VectorSize(codebook), 0);
  }
  return codebook;
}

// A run's own second set: a copy of the codebook, or for labels the zero
// codebook of a partitioning.
Codebook SecondSet(const Codebook& trainingset, const Codebook& codebook,
                   const std::vector<int>* labels, int partitions) {
  if (labels != nullptr) return ZeroCodebook(trainingset, partitions);
  Codebook copy;
  CreateNewCodebook(copy, codebook.CodebookSize, codebook);
  CopyCodebook(codebook, copy);
  return copy;
}

// Runs the request on the whole set and in shares at every split, against a
// codebook (labels null) or a partitioning into `partitions` by the labels.
void ExpectSharesAgree(const Codebook& trainingset, const Codebook& codebook,
                       const std::vector<int>* labels, int partitions, const FigureRequest& request,
                       std::mt19937& rng) {
  RunFigures whole;
  OwnedSet wholecodebook(SecondSet(trainingset, codebook, labels, partitions));
  OwnedPartitioning partitioning(labels != nullptr
                                     ? MakePartitioning(trainingset, partitions, *labels)
                                     : MakePartitioning(trainingset, codebook.CodebookSize, {}));
  ComputeRunFigures(trainingset, wholecodebook, partitioning, labels != nullptr, request, whole);
  for (const std::vector<int>& cuts : Splits(rng, trainingset.CodebookSize)) {
    OwnedSet sharecodebook(SecondSet(trainingset, codebook, labels, partitions));
    RunFigures shares;
    ShareRun(trainingset, sharecodebook, labels, request, cuts, shares);
    SCOPED_TRACE("split at " + testing::PrintToString(cuts));
    ExpectSameFigures(whole, shares);
    for (int j = 0; j < sharecodebook.CodebookSize; ++j) {
      EXPECT_EQ(Elements(sharecodebook, j), Elements(wholecodebook, j)) << "centroid " << j;
    }
    FreeRunFigures(shares);
  }
  FreeRunFigures(whole);
}

// ---- Tests ----------------------------------------------------------------------

class ShareFigures : public BalancedAllocations {};

struct Case {
  const char* name;
  int type;
  const std::vector<int>* training;  // element values of the training set
  const std::vector<int>* code;      // of the codebook
  bool table;
  bool doubleway;
  bool partitioning;  // labels instead of a codebook
  bool sameKind;      // the codebook is a training set too
};

TEST_F(ShareFigures, MergedFiguresEqualTheWholeSet) {
  const Case cases[] = {
      {"MSE table", kDistanceMSE, &kSmall, &kSmall, true, false, false, false},
      {"MSE table past 2^64", kDistanceMSE, &kExtreme, &kExtreme, true, false, false, false},
      {"MSE partitioning table", kDistanceMSE, &kSmall, nullptr, true, false, true, false},
      {"MSE partitioning past 2^64", kDistanceMSE, &kExtreme, nullptr, true, false, true, false},
      {"MSE double way", kDistanceMSE, &kSmall, &kSmall, false, true, false, false},
      {"MSE double way past 2^64", kDistanceMSE, &kExtreme, &kExtreme, false, true, false, false},
      {"SC", kDistanceSC, &kBinary, &kProbabilities, false, false, false, false},
      {"SC partitioning", kDistanceSC, &kBinary, nullptr, false, false, true, false},
      {"Jaccard", kDistanceJaccard, &kBinary, &kBinary, false, false, false, false},
      {"Dice of two training sets", kDistanceDice, &kBinary, &kBinary, false, false, false, true},
      {"Jaccard partitioning", kDistanceJaccard, &kSmall, nullptr, false, false, true, false},
      {"Dice partitioning", kDistanceDice, &kBinary, nullptr, false, false, true, false},
  };
  std::mt19937 rng(20270103);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool binary = c.training == &kBinary;
    const int n = 37;
    const int d = binary ? 6 : 3;
    const int m = c.doubleway ? n : 5;
    const bool small = c.type == kDistanceSC;
    OwnedSet training(
        MakeTrainingSet(RandomVectors(rng, n, d, *c.training), RandomFreqs(rng, n, small)));
    // Partition m - 1 stays empty; so do code vectors no training vector is nearest to.
    std::vector<int> labels(static_cast<std::size_t>(n));
    for (int& l : labels) l = static_cast<int>(rng() % (m - 1));
    const FigureRequest request{MeasureOfType(c.type), c.table, c.doubleway, nullptr};
    if (c.partitioning) {
      OwnedSet none(MakeCodebook({}));
      ExpectSharesAgree(training, none, &labels, m, request, rng);
      continue;
    }
    OwnedSet codebook(MakeSet(c.sameKind ? kFileTypeTrainingSet : kFileTypeCodebook,
                              RandomVectors(rng, m, d, *c.code), RandomFreqs(rng, m, true),
                              binary ? 1 : 255));
    ExpectSharesAgree(training, codebook, nullptr, m, request, rng);
  }
}

// Code vector 1 is as near to training vector 0 as to training vector 1, its
// start candidate (the code vector of training vector 1): the start wins in
// whichever order the shares' pairs merge, and a pair of a share that does not
// hold the start loses the tie.
TEST_F(ShareFigures, StartCandidateWinsATieAcrossShares) {
  OwnedSet training(MakeTrainingSet({{2, 2, 1}, {3, 0, 0}}));
  OwnedSet codebook(MakeCodebook({{100, 100, 100}, {0, 0, 0}}));
  const std::vector<int> starts = {1, 1};
  Codebook first;
  Codebook second;
  const Share shares[] = {ShareOfSet(training, 0, 1, first), ShareOfSet(training, 1, 1, second)};
  for (const bool reversed : {false, true}) {
    NearestPair pairs[2];
    NearestPair other[2];
    ClearNearestPairs(pairs, 2);
    ClearNearestPairs(other, 2);
    AddShareNearestPairs(shares[reversed ? 1 : 0], codebook, starts.data(), pairs);
    AddShareNearestPairs(shares[reversed ? 0 : 1], codebook, starts.data(), other);
    MergeNearestPairs(pairs, other, starts.data(), 2);
    EXPECT_EQ(pairs[1].Index, 1) << reversed;
    EXPECT_EQ(pairs[1].Absolute, 3u) << reversed;
    EXPECT_EQ(pairs[0].Index, 0) << reversed;
  }
}

class ShareFiguresDeathTest : public testing::Test {};

// The SC measure refuses what it refuses for the whole set, with the same
// message: a record of negative frequency (the first in the set's order), but
// only after every search, so a non-binary record later in the set comes first.
TEST_F(ShareFiguresDeathTest, SCRefusesAsForTheWholeSet) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  Vectors vectors(8, std::vector<int>{0, kBinaryOne});
  OwnedSet codebook(MakeSet(kFileTypeCodebook, {{0, kBinaryOne}}, {1}, 1));
  const FigureRequest request{MeasureOfType(kDistanceSC), false, false, nullptr};
  const auto run = [&](const Codebook& training) {
    RunFigures figures;
    OwnedSet second(SecondSet(training, codebook, nullptr, 1));
    ShareRun(training, second, nullptr, request, {2, 5}, figures);
  };
  OwnedSet negative(MakeTrainingSet(vectors, {1, 1, 1, -1, 1, -2, 1, 5}));
  EXPECT_EXIT(run(negative), testing::ExitedWithCode(255),
              "^ERROR: SC measure of a negative frequency \\(-1 of vector 3\\)\\.\n$");
  vectors[6] = {0, 7};
  OwnedSet both(MakeTrainingSet(vectors, {1, 1, 1, -1, 1, -2, 1, 5}));
  EXPECT_EXIT(run(both), testing::ExitedWithCode(255),
              "^ERROR: input vector elements should be either 0 or 1000000 \\(was 7\\)\\.\n$");
}

}  // namespace
