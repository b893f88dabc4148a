/*
 * Checks a store of integer vectors from two sides: merging equal vectors among many distinct
 * ones, and rows so long that they spread over several chunks. The second test also builds a
 * codebook view, whose entries point at the store's own rows.
 */
#include "readers/vectorstore.h"

#include <vector>

#include "convertsupport.h"
#include "owners.h"

TEST(VectorStore, MergingSumsFrequenciesInFirstOccurrenceOrderKeepingTheFirstName) {
  // The guard stands outside the inner block, so the store is destroyed before the guard's own
  // destructor runs.
  BalanceGuard balance;
  {
    VectorStore store(true);
    store.SetDimension(2);
    // 2000 vectors of 700 distinct kinds: the merge index grows several times.
    for (int i = 0; i < 2000; ++i) {
      const int v[2] = {i % 700, -(i % 700)};
      std::string name = "v";  // (not "v" + ...: a false -Wrestrict warning of g++ 12)
      name += std::to_string(i);
      store.Add(v, 1 + (i >= 1400), name.c_str(), name.size());
    }
    ASSERT_EQ(store.Size(), 700);
    for (int j = 0; j < 700; ++j) {
      EXPECT_EQ(store.Row(j)[0], j);
      EXPECT_EQ(store.Row(j)[1], -j);
      // i = j, j + 700 (frequency 1 each) and j + 1400 (frequency 2) below 2000.
      EXPECT_EQ(store.Freq(j), j + 1400 < 2000 ? 4 : 2) << j;
      // Row j first came in at i = j, so its name is v followed by j; later names for the same
      // vector are dropped.
      EXPECT_EQ(std::string(store.Name(j)).substr(1), std::to_string(j));
    }
    // Each vector adds 1, and the 600 from i = 1400 on add one more.
    EXPECT_EQ(store.TotalFreq(), 2000 + 600);
    EXPECT_EQ(store.MinElement(), -699);
    EXPECT_EQ(store.MaxElement(), 699);
  }
}

TEST(VectorStore, RowsSpanChunksAndTheViewBorrowsThemWithRoundedMeans) {
  BalanceGuard balance;
  {
    // Vectors of a million elements: every chunk holds one row.
    constexpr int kDimension = 1 << 20;
    VectorStore store(false);
    store.SetDimension(kDimension);
    std::vector<int> row(kDimension, 0);
    for (int i = 0; i < 3; ++i) {
      // The same buffer is changed and added again, so the store must copy the elements. Marking
      // both ends shows whether a row is whole.
      row.front() = i;
      row.back() = 2 * i + 1;
      store.Add(row.data(), i + 1, i == 1 ? "mid" : nullptr, i == 1 ? 3 : 0);
    }
    ASSERT_EQ(store.Size(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(store.Row(i)[0], i);
      EXPECT_EQ(store.Row(i)[kDimension - 1], 2 * i + 1);
    }
    // The rows hold values from 0 to 5, and 5 stands only at the end of row 2, so that place is
    // the first outside 0 to 4.
    const auto outside = store.FirstElementOutside(0, 4);
    ASSERT_TRUE(outside.has_value());
    EXPECT_EQ(*outside, std::make_pair(std::int64_t{2}, kDimension - 1));
    EXPECT_FALSE(store.FirstElementOutside(0, 5).has_value());

    Codebook view;
    MakeCodebookView(store, kFileTypeCodebook, view);
    EXPECT_STREQ(view.VersionString, "VQ CODEBOOK 2.0");
    EXPECT_EQ(view.BlockSizeX, kDimension);
    EXPECT_EQ(view.BlockSizeY, 1);
    EXPECT_EQ(view.CodebookSize, 3);
    EXPECT_EQ(view.TotalFreq, 6);
    EXPECT_EQ(view.Book[2].Vector, store.Row(2));
    EXPECT_EQ(view.Book[0].VectorName, nullptr);
    EXPECT_STREQ(view.Book[1].VectorName, "mid");
    EXPECT_EQ(view.Book[2].Freq, 3);
    EXPECT_EQ(view.Book[2].VectorMean, 0);  // 7 / 2^20 + 0.5, truncated
    // The view borrows the rows, so it is released while the store still exists.
    ReleaseCodebookView(view);
  }
}
