#include "cb/refill.h"

#include <climits>
#include <vector>

#include "owners.h"
#include "vectorsets.h"

namespace {

struct Row {
  int element;
  int freq;
  const char* name;
};

// One-element vectors, so distortions are easy to follow; each mean is the
// element itself.
Codebook OneElementSet(const std::vector<Row>& rows) {
  Vectors vectors;
  std::vector<int> freqs;
  std::vector<const char*> names;
  for (const Row& row : rows) {
    vectors.push_back({row.element});
    freqs.push_back(row.freq);
    names.push_back(row.name);
  }
  Codebook set = MakeTrainingSet(vectors, freqs, names);
  for (int i = 0; i < set.CodebookSize; i++) set.Book[i].VectorMean = set.Book[i].Vector[0];
  return set;
}

// A codebook of one-element vectors whose header is the training set's.
void MakeCodebookOf(Codebook& codebook, const Codebook& set, const std::vector<int>& elements) {
  CreateNewCodebook(codebook, static_cast<int>(elements.size()), set);
  for (std::size_t p = 0; p < elements.size(); p++) {
    codebook.Book[p].Vector[0] = elements[p];
    codebook.Book[p].VectorMean = elements[p];
    codebook.Book[p].Freq = 1;
  }
}

// A partitioning into n partitions made by moving every vector i in turn into
// partition of[i] (those of partition 0 too, so its list runs backwards).
void MoveEachInTurn(Partitioning& record, const Codebook& set, int n, const std::vector<int>& of) {
  CreateNewPartitioning(record, set, n);
  for (std::size_t i = 0; i < of.size(); i++)
    ChangePartition(set, record, of[i], static_cast<int>(i));
}

class Refill : public BalancedAllocations {
 protected:
  void TearDown() override {
    FreePartitioning(partitioning_);
    FreeCodebook(codebook_);
    FreeCodebook(set_);
    BalancedAllocations::TearDown();
  }
  void Make(const std::vector<Row>& rows, const std::vector<int>& code,
            const std::vector<int>& of) {
    set_ = OneElementSet(rows);
    MakeCodebookOf(codebook_, set_, code);
    MoveEachInTurn(partitioning_, set_, static_cast<int>(code.size()), of);
  }
  void Fill() { FillEmptyPartitions(set_, codebook_, partitioning_); }
  const BookNode& code(int p) const { return codebook_.Book[p]; }
  std::vector<int> members(int p) const { return Members(partitioning_, p); }

  Codebook set_{};
  Codebook codebook_{};
  Partitioning partitioning_{};
};

TEST_F(Refill, LargestDistortionFillsTheEmptyPartition) {
  // Weighted distortions 0, 25, 32 and 25.
  Make({{0, 1, "a"}, {10, 1, "b"}, {11, 2, "c"}, {20, 1, nullptr}}, {0, 15, 77}, {0, 1, 1, 1});
  Fill();
  EXPECT_EQ(members(2), (std::vector<int>{2}));
  EXPECT_EQ(code(2).Vector[0], 11);
  EXPECT_EQ(code(2).Freq, 2);
  EXPECT_EQ(code(2).VectorMean, 11);
  EXPECT_STREQ(code(2).VectorName, "c");
  EXPECT_EQ(members(1), (std::vector<int>{3, 1}));
  EXPECT_EQ(partitioning_.Accumulator[1].Freq, 2);
  EXPECT_EQ(code(1).Vector[0], 15);  // 30 / 2 + 0.5 = 15.5
  EXPECT_EQ(code(1).Freq, 2);
  EXPECT_EQ(code(1).VectorMean, 15);
  EXPECT_EQ(members(0), (std::vector<int>{0}));
  EXPECT_EQ(code(0).Vector[0], 0);
  EXPECT_EQ(code(0).Freq, 1);
}

TEST_F(Refill, NothingEmptyChangesNothing) {
  Make({{0, 1, nullptr}, {10, 1, nullptr}}, {3, 4}, {0, 1});
  BalanceGuard fill;
  Fill();
  EXPECT_EQ(fill.Allocations(), 0u);
  EXPECT_EQ(members(0), (std::vector<int>{0}));
  EXPECT_EQ(members(1), (std::vector<int>{1}));
  EXPECT_EQ(code(0).Vector[0], 3);
  EXPECT_EQ(code(1).Vector[0], 4);
}

TEST_F(Refill, BestCandidateGoesToTheLowestEmptyPartition) {
  // Distortions 1, 2, 3 and 4 against code vector (0); partitions 1 and 2 empty.
  Make({{1, 1, nullptr}, {1, 2, nullptr}, {1, 3, nullptr}, {2, 1, nullptr}}, {0, 50, 60},
       {0, 0, 0, 0});
  Fill();
  EXPECT_EQ(members(1), (std::vector<int>{3}));
  EXPECT_EQ(members(2), (std::vector<int>{2}));
  EXPECT_EQ(code(1).Vector[0], 2);
  EXPECT_EQ(code(2).Freq, 3);
  EXPECT_EQ(members(0), (std::vector<int>{1, 0}));
  EXPECT_EQ(code(0).Vector[0], 1);
  EXPECT_EQ(code(0).Freq, 3);
}

TEST_F(Refill, EqualDistortionsPreferTheLowerVector) {
  // Distortions 9, 9, 0: vector 0 is taken; with two places, vector 1 too.
  Make({{3, 1, nullptr}, {-3, 1, nullptr}, {0, 1, nullptr}}, {0, 50}, {0, 0, 0});
  Fill();
  EXPECT_EQ(members(1), (std::vector<int>{0}));
  EXPECT_EQ(members(0), (std::vector<int>{2, 1}));
}

TEST_F(Refill, EqualToTheSmallestKeptDoesNotDisplaceIt) {
  // Distortions 9, 4 and 4 for two places: vectors 0 and 1.
  Make({{3, 1, nullptr}, {2, 1, nullptr}, {2, 1, nullptr}}, {0, 50, 60}, {0, 0, 0});
  Fill();
  EXPECT_EQ(members(1), (std::vector<int>{0}));
  EXPECT_EQ(members(2), (std::vector<int>{1}));
  EXPECT_EQ(members(0), (std::vector<int>{2}));
}

TEST_F(Refill, EmptiedPartitionAheadIsRefilled) {
  // Partitions 0 and 3 empty. Vector 0 (distortion 10000) leaves partition 1
  // empty; partition 1 comes after 0 and takes the next candidate, vector 2
  // (distortion 1); partition 3 stays empty.
  Make({{100, 1, nullptr}, {1, 1, nullptr}, {2, 1, nullptr}}, {9, 0, 1, 7}, {1, 2, 2});
  Fill();
  EXPECT_EQ(members(0), (std::vector<int>{0}));
  EXPECT_EQ(code(0).Vector[0], 100);
  EXPECT_EQ(members(1), (std::vector<int>{2}));
  EXPECT_EQ(code(1).Vector[0], 2);
  EXPECT_EQ(code(1).Freq, 1);
  EXPECT_EQ(members(2), (std::vector<int>{1}));
  EXPECT_EQ(code(2).Vector[0], 1);
  EXPECT_EQ(members(3), (std::vector<int>{}));
  EXPECT_EQ(code(3).Vector[0], 7);
}

TEST_F(Refill, EmptiedPartitionBehindStaysEmpty) {
  // The only candidate leaves partition 0, which is behind the one it fills.
  Make({{100, 1, nullptr}}, {9, 5}, {0});
  Fill();
  EXPECT_EQ(members(1), (std::vector<int>{0}));
  EXPECT_EQ(members(0), (std::vector<int>{}));
  EXPECT_EQ(code(0).Freq, 0);
  EXPECT_EQ(code(0).Vector[0], 9);  // only the frequency changes
  EXPECT_EQ(code(0).VectorMean, 9);
}

TEST_F(Refill, MoreEmptyPartitionsThanVectors) {
  // Both vectors equal their code vector (distortion 0) and still move.
  Make({{4, 1, "p"}, {4, 2, "q"}}, {4, 0, 0, 0}, {0, 0});
  Fill();
  EXPECT_EQ(members(1), (std::vector<int>{0}));
  EXPECT_EQ(members(2), (std::vector<int>{1}));
  EXPECT_STREQ(code(2).VectorName, "q");
  EXPECT_EQ(members(0), (std::vector<int>{}));
  EXPECT_EQ(members(3), (std::vector<int>{}));
  EXPECT_EQ(code(0).Freq, 0);
}

TEST_F(Refill, PartitionOfZeroFrequencyCountsAsEmpty) {
  // Partition 1 holds only vector 1 of frequency 0; it takes vector 0.
  Make({{10, 1, nullptr}, {6, 0, nullptr}, {0, 1, nullptr}}, {0, 6}, {0, 1, 0});
  Fill();
  EXPECT_EQ(members(1), (std::vector<int>{0, 1}));
  EXPECT_EQ(code(1).Vector[0], 10);
  EXPECT_EQ(code(1).Freq, 1);
  EXPECT_EQ(members(0), (std::vector<int>{2}));
}

TEST_F(Refill, HugeDistortionsDoNotOverflow) {
  // Distance 2^62 times frequency 4 stays at the 64-bit limit; the larger
  // frequency does not win over the earlier vector of equal (saturated) weight.
  set_ = OneElementSet({{INT_MIN, 4, nullptr}, {INT_MIN, 8, nullptr}, {0, 1, nullptr}});
  MakeCodebookOf(codebook_, set_, {0, 0});
  MoveEachInTurn(partitioning_, set_, 2, {0, 0, 0});
  Fill();
  EXPECT_EQ(members(1), (std::vector<int>{0}));
}

}  // namespace
