#include "cb/shares/streamedduplicates.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "cb/shares/share.h"
#include "owners.h"
#include "vectorsets.h"

namespace {

// The count through the buckets, the set added in shares of `share` records.
std::int64_t StreamedCount(const Codebook& set, int share, std::int64_t budget) {
  DuplicateBuckets buckets;
  CreateDuplicateBuckets(buckets, set.CodebookSize, VectorSize(set), PackedElementWidth(set),
                         budget);
  for (int first = 0; first < set.CodebookSize; first += share) {
    Codebook view;
    ShareOfSet(set, first, std::min(share, set.CodebookSize - first), view);
    AddShareToDuplicates(view, buckets);
  }
  return CountAndFreeDuplicateBuckets(buckets);
}

// Budgets from all in one table to buckets in files counted in many parts,
// on sets of few distinct vectors, of many, and of one vector repeated (whose
// copies all meet in one bucket and one part).
TEST(StreamedDuplicates, EqualTheCountOfTheWholeSet) {
  BalanceGuard balance;
  std::mt19937 rng(11);
  for (const int values : {3, 1000, 1}) {
    Vectors vectors(3000, std::vector<int>(3));
    for (auto& v : vectors) {
      for (int& e : v) e = static_cast<int>(rng() % values) * 70;
    }
    OwnedSet set(MakeTrainingSet(vectors));
    set.BytesPerElement = 4;
    const int whole = DuplicatesInCodebook(set);
    for (const std::int64_t budget :
         {std::int64_t{1} << 30, std::int64_t{40000}, std::int64_t{0}}) {
      EXPECT_EQ(StreamedCount(set, 7, budget), whole) << values << " values, budget " << budget;
    }
  }
}

TEST(StreamedDuplicates, TableAndSortAgree) {
  std::mt19937 rng(3);
  for (const int values : {1, 5, 100000}) {
    std::vector<unsigned char> entries(5000 * 3);
    for (unsigned char& b : entries) b = static_cast<unsigned char>(rng() % values);
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < entries.size(); i += 3) {
      distinct.insert(std::string(entries.begin() + i, entries.begin() + i + 3));
    }
    for (const bool bysorting : {false, true}) {
      EXPECT_EQ(DistinctPackedEntries(entries.data(), 5000, 3, bysorting),
                static_cast<std::int64_t>(distinct.size()))
          << values << " values, " << (bysorting ? "sorting" : "table");
    }
  }
}

TEST(StreamedDuplicates, PackedWidthKeepsEveryElementOfTheFile) {
  OwnedSet set(MakeTrainingSet({{255, 0}, {255, 1}, {254, 1}, {255, 1}}));
  set.BytesPerElement = 1;  // a version 2 file of 8-bit elements
  EXPECT_EQ(PackedElementWidth(set), 1);
  EXPECT_EQ(StreamedCount(set, 1, 0), 1);
  std::snprintf(set.VersionString, kTextFieldSize, "VQ TRAINING SET 1.0");
  EXPECT_EQ(PackedElementWidth(set), 1);  // the older layout's elements are bytes
}

}  // namespace
