// The totals of every rank's share merged over the ranks against the same
// shares merged one after another in one process (cb/shares/): equal in every
// word, for sums past 2^64, negative frequencies, the SC measure's counts,
// ties of the nearest pairs in several ranks and ranks without records.
#include "vqstat-mpi/rankmerges.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "cb/distance.h"
#include "cb/measure.h"
#include "owners.h"
#include "rankslices.h"
#include "vectorsets.h"

namespace {

// Draws places in the list, not numbers of a range, so that only the listed values occur. The
// generator is shared by reference: each call goes on where the last one stopped, and ranks that
// start from one seed and make the same calls hold the same vectors.
Vectors RandomVectors(std::mt19937& rng, int n, int d, const std::vector<int>& values) {
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  Vectors vectors(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(d)));
  for (auto& v : vectors)
    for (int& e : v) e = values[pick(rng)];
  return vectors;
}

// Frequencies of 0 to 3, -2 and up to four of 2^28 (the total stays within 32
// bits): with the extreme elements, sums past 2^64, and a first negative one.
std::vector<int> RandomFreqs(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::vector<int> freqs(static_cast<std::size_t>(n));
  int huge = 0;
  for (int& f : freqs) {
    const int k = kind(rng);
    // At most four frequencies of 2^28 add up to 2^30, which leaves room for the small ones; a
    // fifth draw of 0 falls through to 0 % 4 = 0.
    f = k == 0 && huge < 4 ? (++huge, 1 << 28) : (k == 1 ? -2 : k % 4);
  }
  return freqs;
}

void ExpectSameFigures(const ShareFigures& a, const ShareFigures& b) {
  EXPECT_EQ(a.Forward.Entries, b.Forward.Entries);
  EXPECT_EQ(a.Forward.TotalFreq, b.Forward.TotalFreq);
  EXPECT_TRUE(a.Forward.Error == b.Forward.Error);
  EXPECT_EQ(a.Forward.Divisor, b.Forward.Divisor);
  EXPECT_TRUE(a.Forward.AbsoluteError == b.Forward.AbsoluteError);
  EXPECT_EQ(a.Forward.Equal, b.Forward.Equal);
  // A fatal failure leaves only this function, so the caller still frees both figures. Once both
  // tables are known to be there or both absent, testing one pointer is enough for the loop.
  ASSERT_EQ(a.PartitionRows == nullptr, b.PartitionRows == nullptr);
  for (int p = 0; a.PartitionRows != nullptr && p < a.Partitions; ++p) {
    EXPECT_EQ(a.PartitionRows[p].Freq, b.PartitionRows[p].Freq) << p;
    EXPECT_EQ(a.PartitionRows[p].Uniq, b.PartitionRows[p].Uniq) << p;
    EXPECT_TRUE(a.PartitionRows[p].SquaredError == b.PartitionRows[p].SquaredError) << p;
  }
  ASSERT_EQ(a.SetBits == nullptr, b.SetBits == nullptr);
  // Widened before the product, so that partitions times elements is not computed in 32 bits.
  const std::int64_t counts = static_cast<std::int64_t>(a.Partitions) * a.VectorSize;
  for (std::int64_t e = 0; a.SetBits != nullptr && e < counts; ++e)
    EXPECT_EQ(a.SetBits[e], b.SetBits[e]) << e;
  EXPECT_EQ(a.FirstNegative, b.FirstNegative);
  EXPECT_EQ(a.NegativeFreq, b.NegativeFreq);
}

// Rank r's share merged over the ranks, against every rank's share merged in
// rank order here.
void ExpectMergesAgree(const Codebook& set, const Codebook& codebook, const FigureRequest& request,
                       const std::vector<int>& firsts) {
  // Every rank holds the whole set and can therefore compute the shares of all ranks by itself;
  // this reference needs no communication.
  ShareFigures inorder;
  CreateShareFigures(inorder, codebook, VectorSize(set), request);
  ShareFigures mine{};
  for (int r = 0; r < RankCount(); ++r) {
    Codebook view;
    const Share share = RankShareOf(set, firsts, r, view);
    ShareFigures own;
    CreateShareFigures(own, codebook, VectorSize(set), request);
    AddShareFigures(share, codebook, nullptr, request, own, nullptr);
    MergeShareFigures(inorder, own);
    if (r == ThisRank()) {
      // The tables pass to mine with the copy, so own is freed only in the other branch. It has
      // already been added to the reference, before the merge over the ranks changes it.
      mine = own;
    } else {
      FreeShareFigures(own);
    }
  }
  // Collective: every rank gets here once per call, with or without records, and the comparison
  // that may stop early comes only afterwards.
  MergeShareFiguresOverRanks(mine);
  ExpectSameFigures(inorder, mine);
  FreeShareFigures(mine);
  FreeShareFigures(inorder);
}

TEST(RankMerges, ShareFiguresOverRanksAreTheMergeInRankOrder) {
  // The same seed on every rank: sets, codebooks and cuts must agree, or the ranks would merge
  // shares of different sets.
  std::mt19937 rng(11);
  // The widest difference is INT_MAX - INT_MIN = 2^32 - 1; its square is just below 2^64, and a
  // frequency of 2^28 takes it to nearly 2^92.
  const std::vector<int> extreme = {INT_MIN, INT_MIN + 1, 0, INT_MAX - 1, INT_MAX};
  // No records leave every rank empty, one record leaves all ranks but one empty.
  for (int n : {0, 1, 60}) {
    OwnedSet set(MakeTrainingSet(RandomVectors(rng, n, 3, extreme), RandomFreqs(rng, n)));
    OwnedSet codebook(MakeCodebook(RandomVectors(rng, 5, 3, extreme)));
    const FigureRequest table{&MeasureOfDistortion(1), true, false, nullptr};
    ExpectMergesAgree(set, codebook, table, RankCuts(n, static_cast<unsigned>(n)));
    OwnedSet binary(
        MakeTrainingSet(RandomVectors(rng, n, 4, {0, kBinaryOne}), RandomFreqs(rng, n)));
    OwnedSet probabilities(MakeCodebook(RandomVectors(rng, 3, 4, {0, 250000, kBinaryOne})));
    for (int distortion : {2, 3}) {
      const FigureRequest request{&MeasureOfDistortion(distortion), false, false, nullptr};
      ExpectMergesAgree(binary, probabilities, request, RankCuts(n, 3u + n));
    }
  }
}

TEST(RankMerges, CentroidSumsAndNearestPairsOverRanks) {
  std::mt19937 rng(12);
  const int n = 80;
  // Few values: equal distances in several ranks, the tie rule decides.
  OwnedSet set(MakeTrainingSet(RandomVectors(rng, n, 2, {0, 1, 2}), RandomFreqs(rng, n)));
  // Two elements of three values make 9 different vectors, so among 80 records at least one occurs
  // 9 times or more.
  OwnedSet codebook(MakeCodebook(RandomVectors(rng, n, 2, {0, 1, 2})));
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<int> starts(static_cast<std::size_t>(n));
  for (int& s : starts) s = pick(rng);
  for (unsigned seed = 0; seed < 4; ++seed) {
    const std::vector<int> firsts = RankCuts(n, seed);
    Codebook view;
    const Share share = RankShareOf(set, firsts, ThisRank(), view);
    std::vector<NearestPair> whole(static_cast<std::size_t>(n)), mine(static_cast<std::size_t>(n));
    ClearNearestPairs(whole.data(), n);
    // A rank without records adds nothing, so its cleared pairs go into the merge and must lose to
    // a pair found elsewhere.
    ClearNearestPairs(mine.data(), n);
    Codebook all;
    AddShareNearestPairs(ShareOfSet(set, 0, n, all), codebook, starts.data(), whole.data());
    AddShareNearestPairs(share, codebook, starts.data(), mine.data());
    // The merge takes the same starts as the search, so that ties between ranks are decided as
    // those within one share are.
    MergeNearestPairsOverRanks(mine.data(), starts.data(), n);
    for (int j = 0; j < n; ++j) {
      // Equal only if a share reports places in the whole set, not places counted from its own
      // first record.
      EXPECT_EQ(mine[j].Index, whole[j].Index) << j;
      EXPECT_EQ(mine[j].Distance, whole[j].Distance) << j;
      EXPECT_TRUE(mine[j].Squared == whole[j].Squared) << j;
      EXPECT_EQ(mine[j].Absolute, whole[j].Absolute) << j;
    }
    // Sums of partitions 0..6 by index mod 7, wrapping.
    std::vector<int> labels(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) labels[static_cast<std::size_t>(i)] = i % 7;
    CentroidSums total, own;
    CreateCentroidSums(total, 7, 2);
    CreateCentroidSums(own, 7, 2);
    AddShareCentroidSums(ShareOfSet(set, 0, n, all), labels.data(), total);
    // The labels are those of the whole set, while a share counts its records from 0: if it begins
    // at record 30, its first label is labels[30] = 30 % 7 = 2.
    AddShareCentroidSums(share, labels.data() + share.First, own);
    MergeCentroidSumsOverRanks(own);
    for (int p = 0; p < 7; ++p) {
      EXPECT_EQ(own.Sums[p].Freq, total.Sums[p].Freq) << p;
      for (int k = 0; k < 2; ++k) EXPECT_EQ(own.Sums[p].Sum[k], total.Sums[p].Sum[k]) << p;
    }
    FreeCentroidSums(own);
    FreeCentroidSums(total);
  }
}

}  // namespace
